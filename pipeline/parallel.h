#pragma once

#include <cstddef>

// Number of worker threads for `requested` (0 means every hardware thread).
int worker_count(int requested);

// Index of the calling worker inside a parallel region, 0 outside one.
int worker_index();
