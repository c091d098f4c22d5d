#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/DetectionParams.h"
#include "common/null_stream.h"
#include "mesh/MeshView.h"
#include "mesh/mesh_types.h"
#include "neighbourhood/VertexNeighbour.h"
#include "pipeline/detection.h"
#include "pipeline/detection_driver.h"
#include "saliency/ring_gathering.h"
#include "selection/region_growth.h"

namespace moraquin {

// The mesh with everything the detector derives from it, under the names the detector's design
// gives its steps. Each method forwards to the stage function of its folder; the stages read
// the mesh through view(), built once by load_from_file and read-only afterwards. What the
// methods print goes to the console given to load_from_file or prepare.
class MyMesh {
public:
    MyMesh() = default;
    virtual ~MyMesh() = default;
    MyMesh(const MyMesh&) = delete;
    MyMesh& operator=(const MyMesh&) = delete;

    // Loading and measures (mesh/). On success the mesh is read, measured, the filter table of
    // `params` built, the view made and one placeholder record per vertex in place, the lines of
    // each step on `console`. On failure, false with "Error loading mesh from file <path>" on
    // `console` and, when `reason` is given, what was wrong. The normals and the view are built on
    // params.threads workers (as the stages resolve it), the same for any count.
    bool load_from_file(const std::string& path, DetectionParams& params, std::ostream& console,
                        std::string* reason = nullptr);
    void compute_bounding_box(const DetectionParams& params);
    void compute_mesh_resolution();
    // For a mesh put into `trimesh` by other means than a file (with the loader's properties,
    // normals and colours): measures it, builds the filter table and the view, sizes the records.
    void prepare(DetectionParams& params, std::ostream& console);

    // Processing driver (pipeline/detection_driver.h).
    DriverOutcome detect_salient_vertices(DetectionParams& params, const std::string& file_name, bool write_diagnostics,
                                          bool write_cache, const ProgressCallback& progress = {});

    // Result matrices: vertex count of the face and its vertices in face-vertex circulation order.
    std::pair<int32_t, std::vector<int32_t>> face_vertex_indices(int32_t face) const;

    // Per-vertex saliency (saliency/).
    float vertex_distance(TriMesh::VertexHandle a, TriMesh::HalfedgeHandle h) const;
    RingNeighbourhood gather_rings(TriMesh::VertexHandle seed, const DetectionParams& params) const;
    void compute_scale_map(const RingNeighbourhood& rings, const DetectionParams& params,
                           VertexNeighbour& record) const;
    VertexNeighbour compute_vertex_neighbour(TriMesh::VertexHandle vertex, const DetectionParams& params);
    VertexNeighbour isolated_vertex_neighbour(TriMesh::VertexHandle vertex, const DetectionParams& params);

    // Selection (selection/).
    void compute_scale_maxima(const DetectionParams& params);
    void normalize_scale_maps(const DetectionParams& params);
    void weight_scale_maps(const DetectionParams& params);
    std::vector<RegionEntry> collect_region(float radius, TriMesh::VertexHandle centre) const;
    void inhibit_scales(const DetectionParams& params);
    void unite_scales(const DetectionParams& params);
    // Also paints the zone and writes the mesh to <output_prefix>boundary_inhibited_in_red.off.
    void inhibit_boundary(const DetectionParams& params);
    void non_maximum_suppression(const DetectionParams& params);

    // Coloured mesh output (diagnostics/): the mesh with its current colours, an OFF file
    // formatted on `threads` workers (as DetectionParams::threads).
    bool write_coloured_mesh(const std::string& file_name, int threads = 1) const;
    bool write_isolated_vertices(const std::string& prefix, const std::string& name, MeshColor colour);
    bool write_salient_vertices(const std::string& prefix, const std::string& name, MeshColor colour);

    const MeshView& view() const { return loaded_.view; }
    // The mesh as a detection reads it, with the measures above.
    const LoadedMesh& loaded();
    // The salient vertices in the order non_maximum_suppression picked them.
    const std::vector<int32_t>& salient_order() const { return salient_order_; }
    // Per vertex, whether inhibit_boundary put it in the boundary zone.
    const std::vector<uint8_t>& boundary_zone() const { return boundary_zone_; }
    // Takes a finished detection's records, zone, order and colours.
    void take_results(Detection& detection);

private:
    LoadedMesh loaded_;
    std::ostream* console_ = nullptr;
    mutable NullStream nowhere_;
    std::vector<int32_t> salient_order_;
    std::vector<uint8_t> boundary_zone_;

    std::ostream& console() const;

public:
    TriMesh& trimesh = loaded_.trimesh;
    VertexNeighbourVector vnv;
    float resolution_median = 0.0f;
    float resolution_average = 0.0f;
    float bbox_diagonal = 0.0f;
    float epsilon = 0.0f;
    std::vector<float> scale_maxima;
};

}  // namespace moraquin
