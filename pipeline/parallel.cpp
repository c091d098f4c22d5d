/*
 * Gives the worker count and the calling worker's index, falling back to 1 and 0 without OpenMP.
 */
#include "pipeline/parallel.h"

#ifdef _OPENMP
#include <omp.h>
#endif

int worker_count(int requested)
{
#ifdef _OPENMP
    if (requested > 0)
        return requested;
    const int available = omp_get_num_procs();
    return available > 0 ? available : 1;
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
