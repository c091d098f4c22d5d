#include "mesh/MyMesh.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <string>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "mesh/mesh_file_check.h"

namespace {

// Coordinates that are NaN or infinite would turn the bounding box, the edge lengths, the normals
// and every response near them into NaN: no result computed from them would mean anything.
bool has_non_finite_vertex(const TriMesh& mesh)
{
    for (auto vertex : mesh.vertices()) {
        const auto& point = mesh.point(vertex);
        if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]))
            return true;
    }
    return false;
}

}  // namespace

bool MyMesh::load_from_file(const std::string& path, DetectionParams& params)
{
    trimesh.request_vertex_normals();
    trimesh.request_face_normals();
    trimesh.request_vertex_colors();

    // OpenMesh's readers trust what a file says: a file they would loop on, crash or abort on is
    // refused before they see it (mesh_file_check.h), and what they throw counts as a failed read.
    // The error stream gets the one line below whatever the reason; mesh_file_is_safe_to_read
    // tells a caller that wants to know more.
    bool read = false;
    std::string reason;
    if (mesh_file_is_safe_to_read(path, reason)) {
        OpenMesh::IO::Options options;
        try {
            read = OpenMesh::IO::read_mesh(trimesh, path, options);
        } catch (const std::exception&) {
            read = false;
        }
    }
    // A mesh without vertices has nothing to measure; one with non-finite coordinates has no
    // meaningful measure.
    if (read && (trimesh.n_vertices() == 0 || has_non_finite_vertex(trimesh)))
        read = false;
    if (!read) {
        trimesh.clean();
        std::cerr << "Error loading mesh from file " << path << std::endl;
        return false;
    }

    // The readers never fill the colour property with empty options; start every vertex black.
    for (auto vertex : trimesh.vertices())
        trimesh.set_color(vertex, MeshColor(0, 0, 0));

    std::cout << path << " file correcly read. Mesh vertices: " << static_cast<unsigned>(trimesh.n_vertices())
              << std::endl;

    trimesh.update_normals();
    compute_bounding_box(params);
    compute_mesh_resolution();
    params.set_epsilon(epsilon);
    vnv.resize(trimesh.n_vertices());
    return true;
}

void MyMesh::compute_bounding_box(const DetectionParams& params)
{
    double minimum[3] = {0.0, 0.0, 0.0};
    double maximum[3] = {0.0, 0.0, 0.0};
    if (trimesh.n_vertices() > 0) {
        const auto& first = trimesh.point(TriMesh::VertexHandle(0));
        for (int axis = 0; axis < 3; ++axis)
            minimum[axis] = maximum[axis] = static_cast<double>(first[axis]);
    }
    for (auto vertex : trimesh.vertices()) {
        const auto& point = trimesh.point(vertex);
        for (int axis = 0; axis < 3; ++axis) {
            const double coordinate = static_cast<double>(point[axis]);
            if (coordinate > maximum[axis])
                maximum[axis] = coordinate;
            if (coordinate < minimum[axis])
                minimum[axis] = coordinate;
        }
    }
    double square[3];
    for (int axis = 0; axis < 3; ++axis) {
        const double difference = minimum[axis] - maximum[axis];
        square[axis] = difference * difference;
    }
    bbox_diagonal = static_cast<float>(std::sqrt((square[1] + square[0]) + square[2]));
    epsilon = bbox_diagonal * params.epsilon_factor;
    std::cout << "Boundingbox size " << bbox_diagonal << ", Epsilon = " << epsilon << std::endl;
}

void MyMesh::compute_mesh_resolution()
{
    std::vector<float> lengths;
    lengths.reserve(trimesh.n_edges());
    resolution_average = 0.0f;
    for (auto edge : trimesh.edges()) {
        const auto vector = trimesh.calc_edge_vector(trimesh.halfedge_handle(edge, 0));
        const float length = std::sqrt((vector[1] * vector[1] + vector[0] * vector[0]) + vector[2] * vector[2]);
        lengths.push_back(length);
        resolution_average += length;
    }
    // A mesh without edges has no resolution: both measures stay 0.
    if (!lengths.empty()) {
        resolution_average /= static_cast<float>(trimesh.n_edges());
        std::sort(lengths.begin(), lengths.end());
        const size_t n = lengths.size();
        resolution_median = lengths[n - n / 2 - 1];
    } else {
        resolution_median = 0.0f;
    }
    std::cout << " Mesh Resolution_average = " << resolution_average << " Resolution_median = " << resolution_median
              << std::endl;
}

std::pair<int32_t, std::vector<int32_t>> MyMesh::face_vertex_indices(int32_t face) const
{
    std::vector<int32_t> indices;
    const TriMesh::HalfedgeHandle start = trimesh.halfedge_handle(TriMesh::FaceHandle(face));
    TriMesh::HalfedgeHandle halfedge = start;
    do {
        indices.push_back(trimesh.to_vertex_handle(halfedge).idx());
        halfedge = trimesh.next_halfedge_handle(halfedge);
    } while (halfedge != start && indices.size() <= trimesh.n_vertices());
    return {static_cast<int32_t>(indices.size()), indices};
}

void MyMesh::refresh_topology()
{
    const size_t n = trimesh.n_vertices();
    topology.points.resize(3 * n);
    topology.offsets.assign(n + 1, 0);
    topology.neighbours.clear();
    topology.neighbours.reserve(trimesh.n_halfedges());
    const size_t guard = trimesh.n_halfedges();
    for (size_t v = 0; v < n; ++v) {
        const TriMesh::VertexHandle vertex(static_cast<int>(v));
        const auto& point = trimesh.point(vertex);
        for (int axis = 0; axis < 3; ++axis)
            topology.points[3 * v + axis] = point[axis];
        const TriMesh::HalfedgeHandle start = trimesh.halfedge_handle(vertex);
        if (start.is_valid()) {
            TriMesh::HalfedgeHandle halfedge = start;
            size_t steps = 0;
            do {
                topology.neighbours.push_back(trimesh.to_vertex_handle(halfedge).idx());
                halfedge = trimesh.next_halfedge_handle(trimesh.opposite_halfedge_handle(halfedge));
            } while (halfedge != start && ++steps < guard);
        }
        topology.offsets[v + 1] = static_cast<uint32_t>(topology.neighbours.size());
    }
}
