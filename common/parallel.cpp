#include "common/parallel.h"

#include <algorithm>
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

void touch_pages(void* begin, size_t bytes, int threads)
{
    // Pages are 4 KiB on every platform we build for; a larger page is merely touched more than
    // once. Each worker takes runs of 64 pages (256 KiB): workers faulting pages side by side
    // wait for each other in the kernel where their pages share a page table, and 7 MiB took
    // about 1.5 times as long in runs of 16 pages. Below two runs a worker, waking it costs about
    // what it saves.
    constexpr size_t page = 4096;
    constexpr int64_t pages_per_run = 64;
    if (begin == nullptr || bytes == 0)
        return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t first_page = start / page;
    const auto pages = static_cast<int64_t>((start + bytes - 1) / page - first_page + 1);
    const int64_t runs = (pages + pages_per_run - 1) / pages_per_run;
    const int workers = light_loop_workers(runs, 2, threads);
    // On one worker the caller's fill touches the pages at the same cost.
    if (workers <= 1)
        return;
    char* const first = static_cast<char*>(begin);
    for_each_range(runs, workers, [&](int64_t begin_run, int64_t end_run) {
        const int64_t end_page = std::min(pages, end_run * pages_per_run);
        for (int64_t p = begin_run * pages_per_run; p < end_page; ++p) {
            // The range's first byte for its first page, the page's first byte for the others.
            const size_t offset = p == 0 ? 0 : (first_page + static_cast<uintptr_t>(p)) * page - start;
            *static_cast<volatile char*>(first + offset) = 0;
        }
    });
}
}  // namespace moraquin
