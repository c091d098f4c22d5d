#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/DetectionParams.h"

class MyMesh;

// The two long stages, for front ends that show their progress.
enum class Stage { VertexRecords, Inhibition };

// Told how far a long stage has come, on the calling thread: every few hundred vertices and at
// the end (done == total). What it throws stops the detection and reaches the caller.
using ProgressCallback = std::function<void(Stage stage, size_t done, size_t total)>;

// The boundary zone mesh that every detection writes, after params.output_prefix, unless the
// caller names another.
extern const char* const boundary_file_name;

// What a detection writes besides the records, and whether it may take them from the cache.
struct DetectionRequest {
    bool write_diagnostics = false;
    // False: the records are computed even when an acceptable cache file is there.
    bool read_cache = true;
    bool write_cache = false;
    // The boundary zone mesh, after params.output_prefix; empty: no file.
    std::string boundary_file = boundary_file_name;
    ProgressCallback progress;
    // Keep every vertex's responses as the per-vertex stage left them (DetectionOutcome::responses).
    bool keep_responses = false;
};

// What a detection did with the cache file, which files it wrote, and whether it got through
// the selection.
struct DetectionOutcome {
    bool records_from_cache = false;
    bool cache_written = false;
    bool boundary_written = false;
    bool isolated_vertices_written = false;
    bool salient_vertices_written = false;
    // False only when a cache accepted once was refused the second time.
    bool completed = true;
    // With keep_responses: params.num_scales responses per vertex, side by side, from before the
    // selection stages changed them.
    std::vector<float> responses;
};

// The whole detection on a loaded mesh: the records from the cache file
// <cache_prefix><file_name>_partial_results_0.vnb when it is accepted (it is read twice), or
// computed vertex by vertex (and written to the cache when `write_cache`), then the selection
// stages in order, the boundary file and, with `write_diagnostics`, the two diagnostic files.
// A cache accepted once and refused the second time ends the detection before the selection.
void detect_salient_vertices(MyMesh& mesh, DetectionParams& params, const std::string& file_name,
                             bool write_diagnostics, bool write_cache, const ProgressCallback& progress = {});

// The same detection as the caller requests it: the cache read only with `read_cache`, the
// boundary zone mesh named `boundary_file`. Returns what became of the cache.
DetectionOutcome detect_salient_vertices(MyMesh& mesh, DetectionParams& params, const std::string& file_name,
                                         const DetectionRequest& request);
