#pragma once

#include <cstddef>
#include <functional>

namespace moraquin {

// The two long stages, for front ends that show their progress.
enum class Stage { VertexRecords, Inhibition };

// Told how far a long stage has come, on the calling thread: every few hundred vertices and at
// the end (done == total). What it throws stops the detection and reaches the caller.
using ProgressCallback = std::function<void(Stage stage, size_t done, size_t total)>;

}  // namespace moraquin
