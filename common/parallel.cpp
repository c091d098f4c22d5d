#include "common/parallel.h"

#include <cstdlib>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace moraquin {

namespace {

// Far beyond any machine; keeps the count inside an int.
constexpr long max_requested_threads = 65536;

}  // namespace

int hardware_threads()
{
#ifdef _OPENMP
    return omp_get_num_procs() > 0 ? omp_get_num_procs() : 1;
#else
    return 1;
#endif
}

int thread_count_from_text(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* position = text;
    while (*position == ' ' || *position == '\t')
        ++position;
    long count = 0;
    const char* const digits = position;
    while (*position >= '0' && *position <= '9' && count <= max_requested_threads)
        count = count * 10 + (*position++ - '0');
    if (position == digits || count > max_requested_threads)
        return 0;
    while (*position == ' ' || *position == '\t')
        ++position;
    // The first entry of a nested list is the count of the outermost level.
    if (*position != '\0' && *position != ',')
        return 0;
    return static_cast<int>(count);
}

int threads_from_environment()
{
    for (const char* variable : {"MORAQUIN_THREADS", "OMP_NUM_THREADS"})
        if (const int count = thread_count_from_text(std::getenv(variable)); count > 0)
            return count;
    return 0;
}

std::string environment_threads_problem()
{
    for (const char* variable : {"MORAQUIN_THREADS", "OMP_NUM_THREADS"}) {
        const char* text = std::getenv(variable);
        if (text != nullptr && *text != '\0' && thread_count_from_text(text) == 0)
            return std::string(variable) + "='" + text +
                   "' is not a thread count (a whole number of 1 or more); it is not used";
    }
    return "";
}

int worker_count(int requested)
{
#ifdef _OPENMP
    const int available = hardware_threads();
    const int wanted = requested > 0 ? requested : threads_from_environment();
    // More workers than hardware threads cannot make the stages faster, and each costs a
    // workspace with a mark per mesh vertex.
    if (wanted > 0 && wanted < available)
        return wanted;
    return available;
#else
    (void)requested;
    return 1;
#endif
}

int worker_index()
{
#ifdef _OPENMP
    return omp_get_thread_num();
#else
    return 0;
#endif
}

}  // namespace moraquin
