#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/DetectionParams.h"

class MyMesh;

// The two long stages, for front ends that show their progress.
enum class Stage { VertexRecords, Inhibition };

// Told how far a long stage has come, on the calling thread: every few hundred vertices and at
// the end (done == total). What it throws stops the detection and reaches the caller.
using ProgressCallback = std::function<void(Stage stage, size_t done, size_t total)>;

// The whole detection on a loaded mesh: the records from the cache file
// <cache_prefix><file_name>_partial_results_0.vnb when it is accepted (it is read twice), or
// computed vertex by vertex (and written to the cache when `write_cache`), then the selection
// stages in order, the boundary file and, with `write_diagnostics`, the two diagnostic files.
// A cache accepted once and refused the second time ends the detection before the selection.
void detect_salient_vertices(MyMesh& mesh, DetectionParams& params, const std::string& file_name,
                             bool write_diagnostics, bool write_cache, const ProgressCallback& progress = {});
