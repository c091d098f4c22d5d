#include "mesh/mesh_loading.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/IO/importer/ImporterT.hh>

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

// What every loader does after its reader: a mesh without vertices or with a non-finite
// coordinate is refused (cleared, the error line printed, the reason given); an accepted one
// starts black with its normals computed.
bool accept_loaded_mesh(TriMesh& mesh, bool read, std::string problem, const std::string& source, std::string* reason)
{
    if (read && mesh.n_vertices() == 0) {
        read = false;
        problem = "the file holds no vertex";
    }
    if (read && has_non_finite_vertex(mesh)) {
        read = false;
        problem = "a vertex has a coordinate that is not a finite number";
    }
    if (!read) {
        mesh.clean();
        std::cerr << "Error loading mesh from " << source << std::endl;
        if (reason != nullptr)
            *reason = problem;
        return false;
    }

    // The readers never fill the colour property with empty options; start every vertex black.
    for (auto vertex : mesh.vertices())
        mesh.set_color(vertex, MeshColor(0, 0, 0));
    mesh.update_normals();
    return true;
}

void request_loader_properties(TriMesh& mesh)
{
    mesh.request_vertex_normals();
    mesh.request_face_normals();
    mesh.request_vertex_colors();
}

}  // namespace

bool read_mesh_file(const std::string& path, TriMesh& mesh, std::string* reason)
{
    request_loader_properties(mesh);

    // OpenMesh's readers trust what a file says: a file they would loop on, crash or abort on is
    // refused before they see it (mesh_file_check.h), and what they throw counts as a failed read.
    std::string problem;
    bool read = false;
    if (mesh_file_is_safe_to_read(path, problem)) {
        OpenMesh::IO::Options options;
        try {
            read = OpenMesh::IO::read_mesh(mesh, path, options);
        } catch (const std::exception&) {
            read = false;
        }
        if (!read)
            problem = "OpenMesh's reader could not read it";
    }
    if (!accept_loaded_mesh(mesh, read, problem, "file " + path, reason))
        return false;
    std::cout << path << " file correcly read. Mesh vertices: " << static_cast<unsigned>(mesh.n_vertices())
              << std::endl;
    return true;
}

bool build_mesh(const float* points, size_t vertex_count, const int32_t* faces, size_t face_count, TriMesh& mesh,
                std::string* reason)
{
    request_loader_properties(mesh);
    mesh.clear();
    // The importer that OpenMesh's readers fill, used the way they use it.
    OpenMesh::IO::ImporterT<TriMesh> importer(mesh);
    importer.prepare();
    for (size_t v = 0; v < vertex_count; ++v)
        importer.add_vertex(OpenMesh::Vec3f(points[3 * v], points[3 * v + 1], points[3 * v + 2]));
    std::vector<TriMesh::VertexHandle> corners(3);
    for (size_t f = 0; f < face_count; ++f) {
        for (size_t k = 0; k < 3; ++k)
            corners[k] = TriMesh::VertexHandle(faces[3 * f + k]);
        importer.add_face(corners);
    }
    importer.finish();
    return accept_loaded_mesh(mesh, true, "", "arrays", reason);
}

void compute_bounding_box(const TriMesh& mesh, float epsilon_factor, MeshMeasures& measures)
{
    double minimum[3] = {0.0, 0.0, 0.0};
    double maximum[3] = {0.0, 0.0, 0.0};
    if (mesh.n_vertices() > 0) {
        const auto& first = mesh.point(TriMesh::VertexHandle(0));
        for (int axis = 0; axis < 3; ++axis)
            minimum[axis] = maximum[axis] = static_cast<double>(first[axis]);
    }
    for (auto vertex : mesh.vertices()) {
        const auto& point = mesh.point(vertex);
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
    measures.bbox_diagonal = static_cast<float>(std::sqrt((square[1] + square[0]) + square[2]));
    measures.epsilon = measures.bbox_diagonal * epsilon_factor;
    std::cout << "Boundingbox size " << measures.bbox_diagonal << ", Epsilon = " << measures.epsilon << std::endl;
}

void compute_mesh_resolution(const TriMesh& mesh, MeshMeasures& measures)
{
    std::vector<float> lengths;
    lengths.reserve(mesh.n_edges());
    float average = 0.0f;
    for (auto edge : mesh.edges()) {
        const auto vector = mesh.calc_edge_vector(mesh.halfedge_handle(edge, 0));
        const float length = std::sqrt((vector[1] * vector[1] + vector[0] * vector[0]) + vector[2] * vector[2]);
        lengths.push_back(length);
        average += length;
    }
    float median = 0.0f;
    if (!lengths.empty()) {
        average /= static_cast<float>(mesh.n_edges());
        std::sort(lengths.begin(), lengths.end());
        const size_t n = lengths.size();
        median = lengths[n - n / 2 - 1];
    }
    measures.resolution_average = average;
    measures.resolution_median = median;
    std::cout << " Mesh Resolution_average = " << average << " Resolution_median = " << median << std::endl;
}

bool load_mesh(const std::string& path, DetectionParams& params, TriMesh& mesh, MeshMeasures& measures,
               std::string* reason)
{
    if (!read_mesh_file(path, mesh, reason))
        return false;
    compute_bounding_box(mesh, params.epsilon_factor, measures);
    compute_mesh_resolution(mesh, measures);
    params.set_epsilon(measures.epsilon);
    return true;
}

std::pair<int32_t, std::vector<int32_t>> face_vertex_indices(const TriMesh& mesh, int32_t face)
{
    std::vector<int32_t> indices;
    const TriMesh::HalfedgeHandle start = mesh.halfedge_handle(TriMesh::FaceHandle(face));
    TriMesh::HalfedgeHandle halfedge = start;
    do {
        indices.push_back(mesh.to_vertex_handle(halfedge).idx());
        halfedge = mesh.next_halfedge_handle(halfedge);
    } while (halfedge != start && indices.size() <= mesh.n_vertices());
    return {static_cast<int32_t>(indices.size()), indices};
}
