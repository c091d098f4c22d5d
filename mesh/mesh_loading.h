#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/DetectionParams.h"
#include "mesh/mesh_types.h"

namespace moraquin {

// The sizes of a mesh that every distance of the detector is relative to.
struct MeshMeasures {
    float bbox_diagonal = 0.0f;
    float epsilon = 0.0f;  // bbox_diagonal x epsilon_factor, the filters' length unit
    float resolution_average = 0.0f;
    float resolution_median = 0.0f;
};

// Recomputes the face normals and then the vertex normals of `mesh` (those it has), bit for bit
// as OpenMesh's update_normals: every face's normal from its corners, every vertex's the
// normalised sum of its faces' in circulation order. On up to worker_count(threads) workers.
void update_normals(TriMesh& mesh, int threads);

// Reads the mesh file at `path` into `mesh` and prepares it as the detector needs it: the
// vertex normals, face normals and vertex colours requested, the file checked before OpenMesh's
// reader sees it, normals recomputed and every colour set to black. Prints the path and vertex
// count on `console`. What OpenMesh's reader said about the file (faces it left out, a material
// file it could not read) goes to `reader_notes` when it is given, never to the console. On
// failure (an unreadable or unsafe file, no vertex, a coordinate that is not finite) leaves `mesh`
// without vertices and returns false, with the reason in `reason` when it is given. The normals
// are computed on up to worker_count(threads) workers (DetectionParams::threads' meaning: 0 for
// the environment's count or every hardware thread), the same for any count. `content`, when
// given, receives the file's bytes that were checked and that the mesh was read from (empty on
// failure): what names the mesh, without reading the file once more. A file that no longer holds
// them once OpenMesh has read it by its path is refused as changed while it was read.
bool read_mesh_file(const std::string& path, TriMesh& mesh, std::ostream& console, std::string* reason = nullptr,
                    std::vector<std::string>* reader_notes = nullptr, int threads = 1,
                    std::string* content = nullptr);

// Builds `mesh` from arrays the way OpenMesh's readers build one from a file, through its
// importer: `vertex_count` points (3 floats each) in order, then `face_count` triangles (3 vertex
// indices each, all below vertex_count) in order, a face the importer refuses (a repeated
// vertex) left out and one that is not manifold given vertices of its own, as from a file. Then
// prepared as read_mesh_file does, printing nothing. On failure (no vertex, a coordinate that is
// not finite) leaves `mesh` without vertices and returns false, with the reason in `reason` when
// it is given; what the importer said goes to `reader_notes` when it is given. `threads` as for
// read_mesh_file.
bool build_mesh(const float* points, size_t vertex_count, const int32_t* faces, size_t face_count, TriMesh& mesh,
                std::string* reason = nullptr, std::vector<std::string>* reader_notes = nullptr, int threads = 1);

// The lines that give the measures: "Boundingbox size <diagonal>, Epsilon = <epsilon>" and
// " Mesh Resolution_average = <mean> Resolution_median = <median>".
void print_bounding_box(const MeshMeasures& measures, std::ostream& console);
void print_mesh_resolution(const MeshMeasures& measures, std::ostream& console);

// The bounding-box diagonal of the mesh's vertices and epsilon from it; prints both on `console`.
void compute_bounding_box(const TriMesh& mesh, float epsilon_factor, MeshMeasures& measures, std::ostream& console);

// The mean and median edge length (the lower of the two middle values); prints both. A mesh
// without edges gets 0 for both. Prints both on `console`. The lengths are taken on up to
// worker_count(threads) workers, the same for any count.
void compute_mesh_resolution(const TriMesh& mesh, MeshMeasures& measures, std::ostream& console, int threads = 1);

// Reads, prepares and measures the mesh, then builds the filter table of `params` from its
// epsilon (printing it): the whole of loading but the records. False as read_mesh_file.
bool load_mesh(const std::string& path, DetectionParams& params, TriMesh& mesh, MeshMeasures& measures,
               std::ostream& console, std::string* reason = nullptr);

// The vertex count of face `face` and its vertices in face-vertex circulation order.
std::pair<int32_t, std::vector<int32_t>> face_vertex_indices(const TriMesh& mesh, int32_t face);

// Three entries per face: its first three vertices in circulation order, as face_vertex_indices
// gives them, -1 in the places of a face with fewer.
std::vector<int32_t> triangle_corners(const TriMesh& mesh);

}  // namespace moraquin
