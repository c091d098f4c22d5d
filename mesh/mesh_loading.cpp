#include "mesh/mesh_loading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <utility>

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/IO/importer/ImporterT.hh>
#include <OpenMesh/Core/IO/reader/OFFReader.hh>

#include "common/parallel.h"
#include "mesh/mesh_file_check.h"
#include "mesh/openmesh_messages.h"
#include "mesh/plain_ply_reading.h"

namespace moraquin {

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

// Squared distances between vertices are taken in single precision: coordinates beyond this
// make them, the normals and every response infinite.
constexpr float largest_usable_coordinate = 4.0e18f;

float largest_coordinate(const TriMesh& mesh)
{
    float largest = 0.0f;
    for (auto vertex : mesh.vertices()) {
        const auto& point = mesh.point(vertex);
        for (int axis = 0; axis < 3; ++axis)
            largest = std::max(largest, std::fabs(point[axis]));
    }
    return largest;
}

// The bytes of a file, as a stream OpenMesh's readers can take, seeking included, without a
// copy. The bytes are only ever read.
class ByteStreamBuffer : public std::streambuf {
public:
    explicit ByteStreamBuffer(const std::string& bytes)
    {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override
    {
        if (!(which & std::ios_base::in))
            return pos_type(off_type(-1));
        const off_type size = egptr() - eback();
        const off_type origin = direction == std::ios_base::beg   ? 0
                                : direction == std::ios_base::cur ? gptr() - eback()
                                                                  : size;
        const off_type target = origin + offset;
        if (target < 0 || target > size)
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override
    {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }
};

// The first line of the file at `path` as it is now, without its line feed.
std::string first_line_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

// OpenMesh reads `bytes`, already checked, the content of the file at `path`. The PLY reader
// reads its header from the stream it is given, so it gets the bytes. The OFF reader takes what
// the header announces (binary, normals, colours) from the file's first line, which it reads by
// the path, then the rest from the stream: it gets the bytes once their first line is found to
// be the file's. The others read by the path: the OBJ reader opens the material libraries beside
// the file, and the STL reader tells binary from ASCII with a reader of its own. Their file is
// read again afterwards: the mesh is refused unless it still holds `bytes`, which were checked
// and which name the mesh's content to whoever asked for them.
bool read_checked_bytes(const std::string& path, const std::string& bytes, TriMesh& mesh, std::string& problem,
                        OpenMeshMessages& messages)
{
    OpenMesh::IO::Options options;
    const std::string extension = lower_case_extension(path);
    if (extension == "ply" && read_plain_ply(bytes, mesh, messages))
        return true;
    if (extension != "off" && extension != "ply") {
        if (!OpenMesh::IO::read_mesh(mesh, path, options))
            return false;
        std::string after;
        std::string ignored;
        if (!read_mesh_file_bytes(path, after, ignored) || after != bytes) {
            problem = "the file changed while it was read";
            return false;
        }
        return true;
    }
    if (extension == "off") {
        const size_t line_end = bytes.find('\n');
        if (!OpenMesh::IO::OFFReader().can_u_read(path) || first_line_of(path) != bytes.substr(0, line_end)) {
            problem = "the file changed while it was read";
            return false;
        }
    }
    ByteStreamBuffer buffer(bytes);
    std::istream stream(&buffer);
    return OpenMesh::IO::read_mesh(mesh, stream, "." + extension, options);
}

// What every loader does after its reader: a mesh without vertices or with a non-finite
// coordinate is refused (cleared, the reason given); an accepted one starts black with its
// normals computed.
bool accept_loaded_mesh(TriMesh& mesh, bool read, std::string problem, std::string* reason, int threads)
{
    if (read && mesh.n_vertices() == 0) {
        read = false;
        problem = "the file holds no vertex";
    }
    if (read && has_non_finite_vertex(mesh)) {
        read = false;
        problem = "a vertex has a coordinate that is not a finite number";
    }
    if (read) {
        if (const float largest = largest_coordinate(mesh); largest > largest_usable_coordinate) {
            read = false;
            char shown[32];
            std::snprintf(shown, sizeof shown, "%g", static_cast<double>(largest));
            problem = std::string("a vertex has a coordinate of ") + shown +
                      ": distances between its vertices would not fit single precision";
        }
    }
    if (!read) {
        mesh.clean();
        if (reason != nullptr)
            *reason = problem;
        return false;
    }

    // The readers never fill the colour property with empty options; start every vertex black.
    for (auto vertex : mesh.vertices())
        mesh.set_color(vertex, MeshColor(0, 0, 0));
    update_normals(mesh, threads);
    return true;
}

void request_loader_properties(TriMesh& mesh)
{
    mesh.request_vertex_normals();
    mesh.request_face_normals();
    mesh.request_vertex_colors();
}

}  // namespace

void update_normals(TriMesh& mesh, int threads)
{
    if (!mesh.has_face_normals())
        return;
    // Each face's and each vertex's normal is OpenMesh's own per-element function, so the split
    // between workers changes no bit; the vertices read the face normals, which are all set first.
    const bool skip_deleted = mesh.has_face_status();
    const int64_t faces = static_cast<int64_t>(mesh.n_faces());
    const int64_t vertices = static_cast<int64_t>(mesh.n_vertices());
    for_each_range(faces, light_loop_workers(faces, 16384, threads), [&](int64_t begin, int64_t end) {
        for (int64_t f = begin; f < end; ++f) {
            const TriMesh::FaceHandle face(static_cast<int>(f));
            if (!skip_deleted || !mesh.status(face).deleted())
                mesh.set_normal(face, mesh.calc_face_normal(face));
        }
    });
    if (mesh.has_vertex_normals())
        for_each_range(vertices, light_loop_workers(vertices, 8192, threads), [&](int64_t begin, int64_t end) {
            for (int64_t v = begin; v < end; ++v) {
                const TriMesh::VertexHandle vertex(static_cast<int>(v));
                mesh.set_normal(vertex, mesh.calc_vertex_normal(vertex));
            }
        });
    if (mesh.has_halfedge_normals())
        mesh.update_halfedge_normals();
}

bool read_mesh_file(const std::string& path, TriMesh& mesh, std::ostream& console, std::string* reason,
                    std::vector<std::string>* reader_notes, int threads, std::string* content)
{
    request_loader_properties(mesh);

    // OpenMesh's readers trust what a file says: a file they would loop on, crash or abort on is
    // refused before they see it (mesh_file_check.h), and what they throw counts as a failed read.
    // The file is read once; the readers that can be given its bytes are.
    std::string problem;
    std::string bytes;
    bool read = false;
    if (read_mesh_file_bytes(path, bytes, problem) && mesh_bytes_are_safe_to_read(path, bytes, problem)) {
        OpenMeshMessages messages;
        try {
            read = read_checked_bytes(path, bytes, mesh, problem, messages);
        } catch (const std::exception&) {
            read = false;
        }
        if (reader_notes != nullptr)
            *reader_notes = messages.notes();
        if (!read && problem.empty())
            problem = "OpenMesh's reader could not read it";
    }
    if (read && content != nullptr)
        *content = std::move(bytes);
    bytes = std::string();
    if (!accept_loaded_mesh(mesh, read, problem, reason, threads)) {
        if (content != nullptr)
            content->clear();
        return false;
    }
    console << path << " file correcly read. Mesh vertices: " << static_cast<unsigned>(mesh.n_vertices()) << std::endl;
    return true;
}

bool build_mesh(const float* points, size_t vertex_count, const int32_t* faces, size_t face_count, TriMesh& mesh,
                std::string* reason, std::vector<std::string>* reader_notes, int threads)
{
    request_loader_properties(mesh);
    mesh.clear();
    OpenMeshMessages messages;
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
    if (reader_notes != nullptr)
        *reader_notes = messages.notes();
    return accept_loaded_mesh(mesh, true, "", reason, threads);
}

void compute_bounding_box(const TriMesh& mesh, float epsilon_factor, MeshMeasures& measures, std::ostream& console)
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
    print_bounding_box(measures, console);
}

void print_bounding_box(const MeshMeasures& measures, std::ostream& console)
{
    console << "Boundingbox size " << measures.bbox_diagonal << ", Epsilon = " << measures.epsilon << std::endl;
}

void print_mesh_resolution(const MeshMeasures& measures, std::ostream& console)
{
    console << " Mesh Resolution_average = " << measures.resolution_average
            << " Resolution_median = " << measures.resolution_median << std::endl;
}

void compute_mesh_resolution(const TriMesh& mesh, MeshMeasures& measures, std::ostream& console, int threads)
{
    const int64_t edges = static_cast<int64_t>(mesh.n_edges());
    std::vector<float> lengths(static_cast<size_t>(edges));
    for_each_range(edges, light_loop_workers(edges, 32768, threads), [&](int64_t begin, int64_t end) {
        for (int64_t e = begin; e < end; ++e) {
            const TriMesh::EdgeHandle edge(static_cast<int>(e));
            const auto vector = mesh.calc_edge_vector(mesh.halfedge_handle(edge, 0));
            lengths[static_cast<size_t>(e)] =
                std::sqrt((vector[1] * vector[1] + vector[0] * vector[0]) + vector[2] * vector[2]);
        }
    });
    // Summed in edge order, whatever the split above.
    float average = 0.0f;
    for (const float length : lengths)
        average += length;
    float median = 0.0f;
    if (!lengths.empty()) {
        average /= static_cast<float>(mesh.n_edges());
        // The element a full sort would put there, without sorting the rest.
        const size_t n = lengths.size();
        const auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(n - n / 2 - 1);
        std::nth_element(lengths.begin(), middle, lengths.end());
        median = *middle;
    }
    measures.resolution_average = average;
    measures.resolution_median = median;
    print_mesh_resolution(measures, console);
}

bool load_mesh(const std::string& path, DetectionParams& params, TriMesh& mesh, MeshMeasures& measures,
               std::ostream& console, std::string* reason)
{
    if (!read_mesh_file(path, mesh, console, reason, nullptr, params.threads))
        return false;
    compute_bounding_box(mesh, params.epsilon_factor, measures, console);
    compute_mesh_resolution(mesh, measures, console);
    params.set_epsilon(measures.epsilon, console);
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

std::vector<int32_t> triangle_corners(const TriMesh& mesh)
{
    // The walk of face_vertex_indices cut at three corners, without a vector per face: one
    // allocation per face had made this a tenth of the serial part of a command-line run.
    const size_t face_count = mesh.n_faces();
    const size_t vertex_count = mesh.n_vertices();
    std::vector<int32_t> corners(3 * face_count, -1);
    for (size_t f = 0; f < face_count; ++f) {
        const TriMesh::HalfedgeHandle start = mesh.halfedge_handle(TriMesh::FaceHandle(static_cast<int>(f)));
        TriMesh::HalfedgeHandle halfedge = start;
        size_t found = 0;
        do {
            corners[3 * f + found++] = mesh.to_vertex_handle(halfedge).idx();
            halfedge = mesh.next_halfedge_handle(halfedge);
        } while (halfedge != start && found < 3 && found <= vertex_count);
    }
    return corners;
}

}  // namespace moraquin
