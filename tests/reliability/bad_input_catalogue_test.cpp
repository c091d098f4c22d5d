// The catalogue of bad input: every kind of mesh file and cache file a user could hand the
// detector by mistake, with the clear error or the defined fallback it gets.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "neighbourhood/VertexNeighbourFile.h"
#include "pipeline/parameter_vector.h"
#include "reliability_fixtures.h"

using namespace moraquin;

namespace {

using reliability::le32;
using reliability::le32f;

// A run of the whole detection with the settings of a two-input call.
struct DetectionRun {
    DetectionRun() { apply_default_parameters(params); }
    bool load(const std::string& path) { return mesh.load_from_file(path, params, std::cout); }
    void detect(bool write_cache = false) { mesh.detect_salient_vertices(params, "mesh.off", false, write_cache); }

    DetectionParams params;
    MyMesh mesh;
};

// Every number that reaches the caller is finite: positions, normals and saliency values.
void expect_finite_results(const MyMesh& mesh)
{
    for (const VertexNeighbour& record : mesh.vnv) {
        EXPECT_TRUE(std::isfinite(record.United_scalevalue));
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_TRUE(std::isfinite(record.seed.point[axis]));
            EXPECT_TRUE(std::isfinite(record.seed.normals[axis]));
        }
    }
}

size_t salient_count(const MyMesh& mesh)
{
    size_t count = 0;
    for (const VertexNeighbour& record : mesh.vnv)
        count += record.is_salientvertex ? 1 : 0;
    return count;
}

std::string binary_ply(const std::vector<float>& coordinates, const std::vector<std::array<int, 3>>& faces)
{
    std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                        std::to_string(coordinates.size() / 3) +
                        "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                        std::to_string(faces.size()) + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (float value : coordinates)
        bytes += le32f(value);
    for (const auto& face : faces) {
        bytes += '\3';
        for (int index : face)
            bytes += le32(static_cast<uint32_t>(index));
    }
    return bytes;
}

std::string binary_stl_triangle(float x)
{
    std::string bytes(80, ' ');
    bytes += le32(1);
    for (float value : {0.0f, 0.0f, 1.0f, x, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 4.0f, 0.0f})
        bytes += le32f(value);
    return bytes + std::string(2, '\0');
}

}  // namespace

TEST(BadInputCatalogue, MissingDirectoryAndEmptyFilesAreRefused)
{
    fixtures::ScopedTempDir dir;
    fixtures::expect_loader_refuses("missing.off");
    std::filesystem::create_directory("folder.ply");
    fixtures::expect_loader_refuses("folder.ply");
    for (const char* name : {"empty.off", "empty.ply", "empty.obj", "empty.stl", "empty.om"}) {
        SCOPED_TRACE(name);
        fixtures::write_file(name, "");
        fixtures::expect_loader_refuses(name);
    }
}

// Random bytes under each mesh extension, of sizes around the binary formats' headers.
TEST(BadInputCatalogue, RandomBytesWithAMeshExtensionAreRefused)
{
    fixtures::ScopedTempDir dir;
    std::mt19937 generator(20260101);
    for (const char* extension : {"off", "ply", "obj", "stl", "om"}) {
        for (size_t size : {1u, 16u, 84u, 134u, 4096u}) {
            SCOPED_TRACE(std::string(extension) + " of " + std::to_string(size) + " bytes");
            std::string bytes(size, '\0');
            for (char& byte : bytes)
                byte = static_cast<char>(generator() & 0xff);
            const std::string path = std::string("random.") + extension;
            fixtures::write_file(path, bytes);
            fixtures::expect_loader_refuses(path);
        }
    }
}

TEST(BadInputCatalogue, TruncatedBinaryPlyIsRefused)
{
    fixtures::ScopedTempDir dir;
    ASSERT_TRUE(reliability::rewrite_sample("bunny.off", "whole.ply", OpenMesh::IO::Options::Binary));
    const std::string whole = fixtures::read_file("whole.ply");
    const size_t data = whole.find("end_header\n") + 11;
    const size_t faces = data + 1839 * 12;
    for (size_t length : {data - 5, data, data + 100, faces + 7, whole.size() - 1}) {
        SCOPED_TRACE(length);
        fixtures::write_file("cut.ply", whole.substr(0, length));
        fixtures::expect_loader_refuses("cut.ply");
    }
}

TEST(BadInputCatalogue, FacesNamingVerticesThatDoNotExistAreRefused)
{
    fixtures::ScopedTempDir dir;
    const std::string ascii_triangle = "0 0 0\n3 0 0\n0 4 0\n";
    const std::vector<std::pair<const char*, std::string>> files = {
        {"index.off", "OFF\n3 1 0\n" + ascii_triangle + "3 0 1 3\n"},
        {"negative.off", "OFF\n3 1 0\n" + ascii_triangle + "3 0 -1 2\n"},
        {"index.ply", binary_ply({0, 0, 0, 3, 0, 0, 0, 4, 0}, {{0, 1, 7}})},
        {"ascii.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
         "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n" +
             ascii_triangle + "3 0 1 3\n"},
        {"index.obj", "v 0 0 0\nv 3 0 0\nv 0 4 0\nf 1 2 4\n"},
        {"relative.obj", "v 0 0 0\nv 3 0 0\nv 0 4 0\nf -1 -2 -4\n"},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        fixtures::write_file(name, content);
        fixtures::expect_loader_refuses(name);
    }
}

// NaN or infinite coordinates would give a NaN or infinite bounding box, epsilon and edge lengths
// and NaN normals: every filter radius NaN or infinite, no salient vertex, or NaN in the outputs.
TEST(BadInputCatalogue, NonFiniteCoordinatesAreRefused)
{
    fixtures::ScopedTempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<const char*, std::string>> files = {
        {"nan.ply", binary_ply({0, 0, 0, 3, nan, 0, 0, 4, 0}, {{0, 1, 2}})},
        {"infinite.ply", binary_ply({0, 0, 0, 3, 0, 0, 0, -infinity, 0}, {{0, 1, 2}})},
        {"nan.stl", binary_stl_triangle(nan)},
        {"infinite.stl", binary_stl_triangle(infinity)},
        {"nan.off", "OFF\n3 1 0\n0 0 0\nnan 0 0\n0 4 0\n3 0 1 2\n"},
        {"overflow.off", "OFF\n3 1 0\n0 0 0\n1e39 0 0\n0 4 0\n3 0 1 2\n"},
        {"infinite.obj", "v 0 0 0\nv inf 0 0\nv 0 4 0\nf 1 2 3\n"},
        // Finite, but distances and normals would overflow single precision.
        {"huge.off", "OFF\n3 1 0\n0 0 0\n1e30 0 0\n0 1e30 0\n3 0 1 2\n"},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        fixtures::write_file(name, content);
        fixtures::expect_loader_refuses(name);
    }
}

// Meshes that OpenMesh reads with a defined repair or that the stages handle as they stand.
TEST(BadInputCatalogue, OddButReadableMeshesGoThroughTheWholeDetection)
{
    struct Case {
        const char* what;
        std::string off;
        size_t vertices;  // after OpenMesh's reading
        size_t faces;
        size_t isolated;  // records of vertices without a face
    };
    const Case cases[] = {
        // A zero-area face has a zero normal and adds nothing to its vertices' normals.
        {"degenerate face", "OFF\n4 2 0\n0 0 0\n1 0 0\n2 0 0\n0 1 0\n3 0 1 2\n3 1 0 3\n", 4, 2, 0},
        // OpenMesh reports the complex edge and adds the copy on three new vertices.
        {"duplicate face", "OFF\n4 3 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 0 1 2\n3 1 3 2\n", 7, 3, 0},
        // A third face on one edge: reported by OpenMesh and added on copies of its vertices.
        {"non-manifold edge", "OFF\n5 3 0\n0 0 0\n1 0 0\n0 1 0\n0 -1 0\n0 0 1\n3 0 1 2\n3 1 0 3\n3 0 1 4\n", 8, 3, 1},
        // A face naming one vertex twice is dropped with OpenMesh's message.
        {"face repeating a vertex", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 0 1\n", 3, 0, 3},
        {"isolated vertices only", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", 3, 0, 3},
        {"one vertex", "OFF\n1 0 0\n2 2 2\n", 1, 0, 1},
        {"one triangle", "OFF\n3 1 0\n0 0 0\n3 0 0\n0 4 0\n3 0 1 2\n", 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::ScopedTempDir dir;
        fixtures::write_file("mesh.off", c.off);
        DetectionRun run;
        fixtures::CaptureConsole console;
        ASSERT_TRUE(run.load("mesh.off"));
        run.detect();
        EXPECT_EQ(run.mesh.trimesh.n_vertices(), c.vertices);
        EXPECT_EQ(run.mesh.trimesh.n_faces(), c.faces);
        ASSERT_EQ(run.mesh.vnv.size(), c.vertices);
        size_t isolated = 0;
        for (const VertexNeighbour& record : run.mesh.vnv)
            isolated += record.is_singlepoint ? 1 : 0;
        EXPECT_EQ(isolated, c.isolated);
        expect_finite_results(run.mesh);
        // Too small for any vertex to stand out once the boundary zone is excluded.
        EXPECT_EQ(salient_count(run.mesh), 0u);
        EXPECT_TRUE(std::filesystem::exists("boundary_inhibited_in_red.off"));
    }
}

// A cache file that is cut short, claims a huge record count, holds another scale count or
// garbage after its header is rejected, and the records are computed: the results equal those
// of a run without any cache, and the good file is used as it is.
TEST(BadInputCatalogue, UnusableCacheFilesFallBackToComputing)
{
    fixtures::ScopedTempDir dir;
    // A grid fine enough for the filters to reach several rings, with one bump that stands out.
    MyMesh bumpy;
    fixtures::build_grid(bumpy, 36, 36, 1.0f / 35, [](float x, float y) {
        return 0.2f * std::exp(-((x - 0.5f) * (x - 0.5f) + (y - 0.6f) * (y - 0.6f)) * 40);
    });
    std::vector<std::array<float, 3>> points;
    for (auto vertex : bumpy.trimesh.vertices()) {
        const auto& p = bumpy.trimesh.point(vertex);
        points.push_back({p[0], p[1], p[2]});
    }
    std::vector<std::array<int, 3>> triangles;
    for (int f = 0; f < static_cast<int>(bumpy.trimesh.n_faces()); ++f) {
        const auto corners = bumpy.face_vertex_indices(f).second;
        triangles.push_back({corners[0], corners[1], corners[2]});
    }
    fixtures::write_off("mesh.off", points, triangles);

    // The reference: computed, with the cache written on the way.
    DetectionRun reference;
    {
        fixtures::CaptureConsole console;
        ASSERT_TRUE(reference.load("mesh.off"));
        reference.detect(true);
    }
    const std::string cache_name = "mesh.off_partial_results_0.vnb";
    const std::string good = fixtures::read_file(cache_name);
    const size_t header_end = good.find("end_header\n") + 11;
    ASSERT_GT(salient_count(reference.mesh), 0u);

    std::string huge_count = good;
    const size_t count_line = huge_count.find("array size ");
    huge_count.replace(count_line, huge_count.find('\n', count_line) - count_line, "array size 4294967295");
    std::string other_scales = good;
    other_scales.replace(header_end + 36, 4, le32(5));
    std::string garbage = good.substr(0, header_end);
    std::mt19937 generator(7);
    for (size_t i = header_end; i < good.size(); ++i)
        garbage += static_cast<char>(generator() & 0xff);

    struct Case {
        const char* what;
        std::string content;
        bool used;
    };
    const Case cases[] = {
        {"the cache as written", good, true},         {"cut short", good.substr(0, good.size() - 10), false},
        {"huge record count", huge_count, false},     {"another scale count", other_scales, false},
        {"garbage after the header", garbage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::write_file(cache_name, c.content);
        DetectionRun run;
        fixtures::CaptureConsole console;
        ASSERT_TRUE(run.load("mesh.off"));
        run.detect();
        EXPECT_EQ(console.out().find("finito il") == std::string::npos, c.used);
        ASSERT_EQ(run.mesh.vnv.size(), reference.mesh.vnv.size());
        for (size_t i = 0; i < run.mesh.vnv.size(); ++i) {
            EXPECT_EQ(run.mesh.vnv[i].United_scalevalue, reference.mesh.vnv[i].United_scalevalue) << i;
            EXPECT_EQ(run.mesh.vnv[i].is_salientvertex, reference.mesh.vnv[i].is_salientvertex) << i;
        }
        EXPECT_EQ(fixtures::read_file(cache_name), c.content);
    }
}
