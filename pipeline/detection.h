#pragma once

// One detection, step by step, as every front end runs it: the command line, the MEX module,
// moraquin::detect, Python's calls and steps and the Dask module. A front end converts its inputs
// into these calls and the results into its outputs; the cache policy, the notes and the
// diagnostic colouring are decided here.
//
//     const std::shared_ptr<LoadedMesh> mesh = load_mesh_file(path, reason);
//     Detection detection(*mesh, params, file_name, console);
//     detection.measure();
//     if (!detection.read_cache(CacheUse{}))
//         detection.compute_records(progress);
//     detection.select();
//     detection.inhibit(progress);
//     detection.finish();
//
// A Detection reads its mesh and writes only itself: detections on one LoadedMesh may run on
// several threads at once. Its console lines go to the stream it was given.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/DetectionParams.h"
#include "diagnostics/coloured_mesh.h"
#include "mesh/MeshView.h"
#include "mesh/mesh_loading.h"
#include "mesh/mesh_types.h"
#include "mesh/weld.h"
#include "neighbourhood/VertexNeighbour.h"
#include "pipeline/progress.h"
#include "selection/inhibition.h"

namespace moraquin {

// A mesh read for detections, read-only once made.
struct LoadedMesh {
    TriMesh trimesh;
    MeshView view;
    MeshMeasures measures;  // epsilon 0: each detection derives its own
    // The file it was read from, empty for a mesh built from arrays.
    std::string path;
    // The line reading prints: "<path> file correcly read. Mesh vertices: <n>", empty for arrays.
    std::string read_line;
    // What OpenMesh's reader said about the file, one note per distinct message.
    std::vector<std::string> reader_notes;
    // Whether the mesh was welded on loading (weld_coincident_vertices), and what that did.
    bool welded = false;
    WeldReport weld;
    // Boundary vertices sharing their position with another vertex, counted on loading from a
    // file or arrays (0 after a weld, and for a mesh loaded otherwise): seams a weld would close.
    size_t coincident_boundary_vertices = 0;
    // Size and 64-bit hash of the file's bytes (of the arrays' for a built mesh), when this build
    // can hash: what a cache key and a distributed run check the mesh by.
    bool content_known = false;
    uint64_t content_bytes = 0;
    uint64_t content_hash = 0;
};

// Reads the mesh file at `path` and measures it; prints nothing. nullptr with `reason` when the
// file cannot be read (missing, unsafe, no vertex, a coordinate that is not finite). With `weld`
// the mesh is welded first (weld_coincident_vertices): the detections then work on the welded
// mesh, its vertex count and numbering, and its content (the cache key's) is its arrays'.
// `threads` is the run's DetectionParams::threads (0: the environment's count or every hardware
// thread): the normals and the view are built on that many workers, the same mesh for any count.
std::shared_ptr<LoadedMesh> load_mesh_file(const std::string& path, std::string& reason, bool weld = false,
                                           int threads = 1);

// The same for a mesh given as `vertex_count` points and `face_count` triangles (0-based vertex
// indices, all below vertex_count), built as OpenMesh's readers build one from a file.
std::shared_ptr<LoadedMesh> build_mesh_from_arrays(const float* points, size_t vertex_count, const int32_t* faces,
                                                   size_t face_count, std::string& reason, bool weld = false,
                                                   int threads = 1);

// How a detection may use the cache <cache_prefix><file name>_partial_results_0.vnb.
struct CacheUse {
    // Verified: a cache whose key file does not fit the mesh and the settings is refused; one
    // without a key is read with a note. Not verified (the MATLAB module's reading): every cache
    // the reader accepts is read, with a note when its key does not fit.
    bool verify = true;
    // The run replaces the cache when it computes the records (for the wording of the notes).
    bool write = false;
};

enum class CacheRead {
    NotRead,  // no cache, or one refused: the records are to be computed
    Read,     // the records are in place
};

class Detection {
public:
    // `params` holds the run's settings; `file_name` (the mesh file's name as the caller gave it)
    // is the base of the cache and diagnostic file names. `mesh` must outlive the detection.
    Detection(const LoadedMesh& mesh, DetectionParams params, std::string file_name, std::ostream& console);

    // For a mesh loaded apart from the detection: prints what loading prints (the read line, the
    // bounding box and epsilon for this run's epsilon factor, the resolution) and builds the
    // filter table (printing it). A caller whose params already hold the table skips it.
    void measure();

    // The records from the cache when `use` lets it, read twice as the design reads it (its
    // messages on the console each time). Notes what became of the cache.
    CacheRead read_cache(const CacheUse& use);
    // The per-vertex stage over every vertex; isolated vertices painted white.
    void compute_records(const ProgressCallback& progress = {});
    // Records computed elsewhere (vertex ranges joined), one per vertex, each marked processed.
    void set_records(VertexNeighbourVector records);
    // Writes the computed records to the cache with its key (the old key removed first, the new
    // one written once the cache is whole), right after compute_records or set_records. False
    // with `reason` when either cannot be written.
    bool write_cache(std::string& reason);

    // "Suppression..", then the scale maxima, normalisation and weighting.
    void select();
    // The inhibition votes of every vertex, in this process.
    void inhibit(const ProgressCallback& progress = {});
    // The same with the votes taken elsewhere: the input they read (after the stage's first
    // words), then the rows of every vertex, each vertex in exactly one (then the stage's time).
    InhibitionInput begin_inhibition();
    void apply_inhibition(const std::vector<InhibitionRows>& blocks);
    // The union of the scales, the boundary zone and the non-maximum suppression, each its own
    // step for a caller that writes files between them; finish() runs the three.
    void unite_scales();
    void inhibit_boundary();
    void non_maximum_suppression();
    void finish();

    // The coloured copies of the mesh: the boundary zone after inhibit_boundary, the single
    // points and the salient vertices (in the diagnostic colour) after the selection. Each
    // repaints the detection's colours, as one after another they repaint the mesh's in the
    // design, and writes them whole (formatted on the run's threads); false with `reason` otherwise.
    bool write_boundary_zone(const std::string& path, std::string& reason);
    bool write_isolated_vertices(const std::string& path, std::string& reason);
    bool write_salient_vertices(const std::string& path, std::string& reason);

    // Where the cache is looked for and written: <prefix><file name>_partial_results_0.vnb.
    void set_cache_prefix(const std::string& prefix) { params_.set_cache_prefix(prefix); }

    const LoadedMesh& mesh() const { return mesh_; }
    const DetectionParams& params() const { return params_; }
    const MeshMeasures& measures() const { return measures_; }
    const VertexNeighbourVector& records() const { return records_; }
    VertexNeighbourVector take_records() { return std::move(records_); }
    // Every vertex's responses as the per-vertex stage (or the cache) left them, num_scales a vertex.
    const std::vector<float>& stage_responses() const { return stage_responses_; }
    const std::vector<uint8_t>& boundary_zone() const { return boundary_zone_; }
    const std::vector<int32_t>& salient_order() const { return salient_order_; }
    const VertexColours& colours() const { return colours_; }
    bool records_from_cache() const { return records_from_cache_; }
    // What the run has to say besides its results: the mesh reader's complaints, what a weld did
    // or the seams it would close, what became of the cache, what the boundary zone took. Each a sentence without a
    // program name.
    const std::vector<std::string>& notes() const { return notes_; }

private:
    enum class Step { Records, Select, Inhibit, ApplyInhibition, Unite, Zone, Suppress, Done };
    void require(Step step, const char* what) const;
    void take(VertexNeighbourVector records);
    std::string cache_path() const;

    const LoadedMesh& mesh_;
    DetectionParams params_;
    std::string file_name_;
    std::ostream& console_;
    MeshMeasures measures_;
    VertexNeighbourVector records_;
    std::vector<float> stage_responses_;
    std::vector<uint8_t> boundary_zone_;
    std::vector<int32_t> salient_order_;
    VertexColours colours_;
    InhibitionInput inhibition_input_;
    double inhibition_started_ = 0.0;
    std::vector<std::string> notes_;
    CacheUse cache_use_;
    bool cache_checked_ = false;
    std::string cache_reason_;
    bool records_from_cache_ = false;
    Step step_ = Step::Records;
};

// The name the cache of a mesh file named `file_name` is looked for under, before the prefix,
// the index and the extension: "<file_name>_partial_results".
std::string cache_name(const std::string& file_name);

// The colour of the two diagnostic views.
extern const MeshColor diagnostic_colour;

}  // namespace moraquin
