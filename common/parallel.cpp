#include "common/parallel.h"

#ifdef _OPENMP
#include <omp.h>
#endif

int worker_count(int requested)
{
#ifdef _OPENMP
    const int available = omp_get_num_procs() > 0 ? omp_get_num_procs() : 1;
    // More workers than hardware threads cannot make the stages faster, and each costs a
    // workspace with a mark per mesh vertex.
    if (requested > 0 && requested < available)
        return requested;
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
