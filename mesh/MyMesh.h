#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

#include "mesh/MeshTopology.h"
#include "neighbourhood/VertexNeighbour.h"
#include "pipeline/DetectionParams.h"

struct MyTraits : public OpenMesh::DefaultTraits {
    typedef OpenMesh::VectorT<float, 3> Point;
    typedef OpenMesh::VectorT<float, 3> Normal;
    typedef OpenMesh::VectorT<unsigned char, 3> Color;
};

using TriMesh = OpenMesh::TriMesh_ArrayKernelT<MyTraits>;
using MeshColor = TriMesh::Color;

struct RingNeighbourhood;
struct RingWorkspace;
struct ScaleMapScratch;
struct RegionEntry;

// Progress of a long stage, for front ends that show it; never called from worker threads.
enum class Stage { VertexRecords, Inhibition };
using ProgressCallback = std::function<void(Stage stage, size_t done, size_t total)>;

// The mesh with everything the detector derives from it. Every pipeline step is a method;
// each subsystem folder defines its own.
class MyMesh {
public:
    MyMesh() = default;
    virtual ~MyMesh() = default;
    MyMesh(const MyMesh&) = delete;
    MyMesh& operator=(const MyMesh&) = delete;

    // Loading and measures (mesh/).
    bool load_from_file(const std::string& path, DetectionParams& params);
    void compute_bounding_box(const DetectionParams& params);
    void compute_mesh_resolution();

    // Processing driver (pipeline/).
    void detect_salient_vertices(DetectionParams& params, const std::string& file_name, bool write_diagnostics,
                                 bool write_cache);

    // Result matrices (mesh/): vertex count of the face and its vertices in face-vertex
    // circulation order.
    std::pair<int32_t, std::vector<int32_t>> face_vertex_indices(int32_t face) const;

    // Per-vertex saliency (saliency/).
    float vertex_distance(TriMesh::VertexHandle a, TriMesh::HalfedgeHandle h) const;
    RingNeighbourhood gather_rings(TriMesh::VertexHandle seed, const DetectionParams& params);
    void compute_scale_map(const RingNeighbourhood& rings, const DetectionParams& params,
                           VertexNeighbour& record) const;
    VertexNeighbour compute_vertex_neighbour(TriMesh::VertexHandle vertex, const DetectionParams& params);
    VertexNeighbour isolated_vertex_neighbour(TriMesh::VertexHandle vertex, const DetectionParams& params);

    // Selection (selection/).
    void compute_scale_maxima(const DetectionParams& params);
    void normalize_scale_maps(const DetectionParams& params);
    void weight_scale_maps(const DetectionParams& params);
    void collect_region(float radius, TriMesh::VertexHandle centre, std::vector<RegionEntry>& out);
    void inhibit_scales(const DetectionParams& params);
    void unite_scales(const DetectionParams& params);
    void inhibit_boundary(const DetectionParams& params);
    void non_maximum_suppression(const DetectionParams& params);

    // Coloured mesh output (diagnostics/).
    bool write_coloured_mesh(const std::string& file_name);
    bool write_isolated_vertices(const std::string& prefix, const std::string& name, MeshColor colour);
    bool write_salient_vertices(const std::string& prefix, const std::string& name, MeshColor colour);

    // Rebuilds `topology` from trimesh; every stage calls it before reading the mesh.
    void refresh_topology();

    TriMesh trimesh;
    VertexNeighbourVector vnv;
    float resolution_median = 0.0f;
    float resolution_average = 0.0f;
    float bbox_diagonal = 0.0f;
    float epsilon = 0.0f;
    std::vector<float> scale_maxima;

    MeshTopology topology;
    // Optional observer of the two long stages (the command line's progress bar).
    ProgressCallback progress;

    // Workspace forms of the per-vertex stage used by the driver's workers: they read
    // `topology` (refreshed by the caller) and have no side effect on the mesh or the console.
    void gather_rings(int32_t seed, const DetectionParams& params, RingWorkspace& workspace) const;
    void compute_scale_map(const RingNeighbourhood& rings, const DetectionParams& params, VertexNeighbour& record,
                           ScaleMapScratch& scratch) const;
    // Fills `record` and returns true, or returns false for a vertex that needs the isolated record.
    bool compute_vertex_record(int32_t vertex, const DetectionParams& params, RingWorkspace& workspace,
                               VertexNeighbour& record) const;
};
