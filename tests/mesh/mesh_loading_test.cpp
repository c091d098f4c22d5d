#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "common/parallel.h"
#include "fixtures.h"
#include "mesh/mesh_loading.h"

using namespace moraquin;

TEST(MeshLoading, SampleMeshIsReadAndMeasured)
{
    DetectionParams params;
    MyMesh mesh;
    fixtures::CaptureConsole console;
    ASSERT_TRUE(mesh.load_from_file(fixtures::sample_path("bunny.off"), params, std::cout));
    EXPECT_EQ(mesh.vnv.size(), 1839u);
    EXPECT_EQ(params.filter_table.size(), 10u);
}

namespace {

// Writes the mesh as mesh.off into the current directory and loads it.
bool load_off(MyMesh& mesh, DetectionParams& params, const std::vector<std::array<float, 3>>& points,
              const std::vector<std::array<int, 3>>& triangles)
{
    fixtures::write_off("mesh.off", points, triangles);
    return mesh.load_from_file("mesh.off", params, std::cout);
}

}  // namespace

TEST(MeshLoading, ConsoleShowsPathCountMeasuresAndFilters)
{
    fixtures::ScopedTempDir dir;
    DetectionParams params;
    MyMesh mesh;
    fixtures::CaptureConsole console;
    // A 3-4-5 right triangle: box 3 x 4 x 0, exact edge lengths.
    ASSERT_TRUE(load_off(mesh, params, {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {{0, 1, 2}}));

    const std::vector<std::string> expected = {
        "mesh.off file correcly read. Mesh vertices: 3",
        "Boundingbox size 5, Epsilon = 0.015",
        " Mesh Resolution_average = 4 Resolution_median = 4",
        "filter0 first = 6 second 0.09",
        "filter1 first = 8 second 0.12",
        "filter2 first = 10 second 0.15",
        "filter3 first = 12 second 0.18",
        "filter4 first = 14 second 0.21",
        "filter5 first = 16 second 0.24",
        "filter6 first = 20 second 0.3",
        "filter7 first = 24 second 0.36",
        "filter8 first = 28 second 0.42",
        "filter9 first = 32 second 0.48",
    };
    EXPECT_EQ(console.out_lines(), expected);
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(params.epsilon, mesh.epsilon);
    // One placeholder record per vertex.
    ASSERT_EQ(mesh.vnv.size(), 3u);
    for (const VertexNeighbour& record : mesh.vnv) {
        EXPECT_TRUE(record.ScaleMap.empty());
        EXPECT_FALSE(record.is_processed);
    }
}

TEST(MeshLoading, BoundingBoxDiagonalAndEpsilon)
{
    struct Case {
        const char* what;
        std::vector<std::array<float, 3>> points;
        std::vector<std::array<int, 3>> triangles;
        float diagonal;
        const char* line;
    };
    // Every box lies away from the origin, so a box started at zero instead of at vertex 0 shows.
    const Case cases[] = {
        {"2 x 3 x 6",
         {{10, 20, 30}, {12, 23, 31}, {11, 21, 36}},
         {{0, 1, 2}},
         7.0f,
         "Boundingbox size 7, Epsilon = 0.021"},
        {"36 x 48 x 80",
         {{-6, 2, 5}, {30, 50, 10}, {0, 10, 85}},
         {{0, 1, 2}},
         100.0f,
         "Boundingbox size 100, Epsilon = 0.3"},
        {"a vertex in no face still counts",
         {{10, 20, 30}, {12, 20, 30}, {10, 23, 30}, {11, 21, 36}},
         {{0, 1, 2}},
         7.0f,
         "Boundingbox size 7, Epsilon = 0.021"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::ScopedTempDir dir;
        DetectionParams params;
        MyMesh mesh;
        fixtures::CaptureConsole console;
        ASSERT_TRUE(load_off(mesh, params, c.points, c.triangles));
        EXPECT_EQ(mesh.bbox_diagonal, c.diagonal);
        EXPECT_EQ(mesh.epsilon, c.diagonal * 0.003f);
        ASSERT_GE(console.out_lines().size(), 2u);
        EXPECT_EQ(console.out_lines()[1], c.line);
    }
}

TEST(MeshLoading, ResolutionIsTakenOverEdgesWithTheLowerMiddleAsMedian)
{
    fixtures::ScopedTempDir dir;
    {
        // Two separate triangles with sides 2, 3, 4 and 5, 6, 7 (the file keeps six digits); the
        // side of length 4 lies on an axis, so the median is exact.
        DetectionParams params;
        MyMesh mesh;
        fixtures::CaptureConsole console;
        ASSERT_TRUE(load_off(
            mesh, params,
            {{0, 0, 0}, {4, 0, 0}, {2.625f, 1.4523687f, 0}, {0, 0, 10}, {7, 0, 10}, {2.7142857f, 4.1991253f, 10}},
            {{0, 1, 2}, {3, 4, 5}}));
        EXPECT_EQ(mesh.trimesh.n_edges(), 6u);
        EXPECT_NEAR(mesh.resolution_average, 4.5f, 1e-4f);
        EXPECT_EQ(mesh.resolution_median, 4.0f);
    }
    {
        DetectionParams params;
        MyMesh mesh;
        fixtures::CaptureConsole console;
        ASSERT_TRUE(load_off(mesh, params, {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {{0, 1, 2}}));
        EXPECT_EQ(mesh.resolution_average, 4.0f);
        EXPECT_EQ(mesh.resolution_median, 4.0f);
    }
    {
        // Vertices but no edge: no resolution, and nothing divided by zero.
        DetectionParams params;
        MyMesh mesh;
        fixtures::CaptureConsole console;
        ASSERT_TRUE(load_off(mesh, params, {{0, 0, 0}, {1, 2, 2}}, {}));
        EXPECT_EQ(mesh.bbox_diagonal, 3.0f);
        EXPECT_EQ(mesh.resolution_average, 0.0f);
        EXPECT_EQ(mesh.resolution_median, 0.0f);
        EXPECT_EQ(mesh.vnv.size(), 2u);
    }
}

TEST(MeshLoading, NormalsAreRecomputedAndColoursStartBlack)
{
    fixtures::ScopedTempDir dir;
    // The file carries normals and colours of its own; the normals it gives are wrong on purpose.
    // Vertex 3 belongs to no face.
    fixtures::write_file("normals.off",
                         "CNOFF\n4 1 0\n"
                         "0 0 0  1 0 0  200 100 50 255\n"
                         "1 0 0  1 0 0  200 100 50 255\n"
                         "0 1 0  1 0 0  200 100 50 255\n"
                         "5 5 5  1 0 0  200 100 50 255\n"
                         "3 0 1 2\n");
    DetectionParams params;
    MyMesh mesh;
    fixtures::CaptureConsole console;
    ASSERT_TRUE(mesh.load_from_file("normals.off", params, std::cout));
    ASSERT_EQ(mesh.trimesh.n_vertices(), 4u);
    ASSERT_EQ(mesh.trimesh.point(TriMesh::VertexHandle(3)), TriMesh::Point(5, 5, 5));
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const auto normal = mesh.trimesh.normal(TriMesh::VertexHandle(v));
        const auto expected = v < 3 ? TriMesh::Normal(0, 0, 1) : TriMesh::Normal(0, 0, 0);
        EXPECT_EQ(normal, expected);
        EXPECT_EQ(mesh.trimesh.color(TriMesh::VertexHandle(v)), MeshColor(0, 0, 0));
    }
    EXPECT_EQ(mesh.trimesh.normal(TriMesh::FaceHandle(0)), TriMesh::Normal(0, 0, 1));
}

namespace {

// Little-endian bytes of 32-bit values, for binary files.
std::string bytes_of(std::initializer_list<int32_t> integers)
{
    std::string bytes;
    for (int32_t value : integers)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xff));
    return bytes;
}

std::string bytes_of(std::initializer_list<float> reals)
{
    std::string bytes;
    for (float value : reals) {
        int32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        bytes += bytes_of({bits});
    }
    return bytes;
}

}  // namespace

// The loader hands the OFF and PLY readers the bytes it has read instead of the path; whatever the
// header of the file read before announced, every variant gives the points and faces OpenMesh
// reads from the file itself.
TEST(MeshLoading, OffAndPlyVariantsReadAsOpenMeshReadsTheFile)
{
    fixtures::ScopedTempDir dir;
    const std::string square = "0 0 0\n1 0 0\n1 1 0.5\n0 1 0\n";
    struct Variant {
        const char* name;
        std::string content;
    };
    const Variant variants[] = {
        {"binary.off", "OFF BINARY\n" + bytes_of({4, 2, 0}) +
                           bytes_of({0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f}) +
                           bytes_of({3, 0, 1, 2, 3, 0, 2, 3})},
        {"plain.off", "OFF\n4 2 0\n" + square + "3 0 1 2\n3 0 2 3\n"},
        {"normals.off", "NOFF\n4 2 0\n0 0 0 0 0 1\n1 0 0 0 0 1\n1 1 0.5 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n3 0 2 3\n"},
        {"colours.off", "COFF\n4 2 0\n0 0 0 9 9 9\n1 0 0 9 9 9\n1 1 0.5 9 9 9\n0 1 0 9 9 9\n3 0 1 2 1 1 1\n3 0 2 3\n"},
        {"plain_again.off", "OFF\n4 2 0\n" + square + "3 0 1 2\n3 0 2 3\n"},
        {"ascii.ply",
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float "
         "z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n" +
             square + "3 0 1 2\n3 0 2 3\n"},
        {"binary.ply",
         "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float "
         "y\nproperty float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n" +
             bytes_of({0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f}) + std::string(1, '\3') +
             bytes_of({0, 1, 2}) + std::string(1, '\3') + bytes_of({0, 2, 3})},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        fixtures::write_file(v.name, v.content);
        TriMesh loaded;
        {
            fixtures::CaptureConsole console;
            ASSERT_TRUE(read_mesh_file(v.name, loaded, std::cout));
        }
        TriMesh expected;
        OpenMesh::IO::Options options;
        ASSERT_TRUE(OpenMesh::IO::read_mesh(expected, v.name, options));
        ASSERT_EQ(loaded.n_vertices(), expected.n_vertices());
        ASSERT_EQ(loaded.n_faces(), expected.n_faces());
        ASSERT_EQ(loaded.n_vertices(), 4u);
        for (int vertex = 0; vertex < 4; ++vertex)
            EXPECT_EQ(loaded.point(TriMesh::VertexHandle(vertex)), expected.point(TriMesh::VertexHandle(vertex)));
        for (int face = 0; face < 2; ++face)
            EXPECT_EQ(face_vertex_indices(loaded, face), face_vertex_indices(expected, face));
    }
}

namespace {

struct RefusedFile {
    const char* what;
    const char* content;  // nullptr: no file at all
};

// The loader refuses the file with its error line and leaves mesh and parameters untouched.
void expect_refused(const RefusedFile& c)
{
    SCOPED_TRACE(c.what);
    fixtures::ScopedTempDir dir;
    if (c.content != nullptr)
        fixtures::write_file("bad.off", c.content);
    fixtures::expect_loader_refuses("bad.off");
}

}  // namespace

TEST(MeshLoading, UnreadableOrEmptyFileIsRefused)
{
    const RefusedFile cases[] = {
        {"missing file", nullptr},
        {"OFF header only", "OFF\n0 0 0\n"},
        {"empty file", ""},
    };
    for (const RefusedFile& c : cases)
        expect_refused(c);
}

// Counts far beyond what the file holds must neither crash the reader nor make it allocate
// for them.
TEST(MeshLoading, VertexCountTheFileCannotHoldIsRefused)
{
    const RefusedFile cases[] = {
        {"huge vertex count", "OFF\n2000000000 1 0\n0 0 0\n"},
        {"negative vertex count", "OFF\n-5 1 0\n0 0 0\n"},
    };
    for (const RefusedFile& c : cases)
        expect_refused(c);
}

TEST(MeshLoading, DirectoryIsRefused)
{
    fixtures::ScopedTempDir dir;
    std::filesystem::create_directory("folder.off");
    fixtures::expect_loader_refuses("folder.off");
}

namespace {

// The points and corners of a loaded mesh as the arrays a caller would hand to build_mesh.
void mesh_arrays(const TriMesh& mesh, std::vector<float>& points, std::vector<int32_t>& corners)
{
    for (auto vertex : mesh.vertices())
        for (int axis = 0; axis < 3; ++axis)
            points.push_back(mesh.point(vertex)[axis]);
    for (auto face : mesh.faces())
        for (const int32_t corner : face_vertex_indices(mesh, face.idx()).second)
            corners.push_back(corner);
}

}  // namespace

TEST(MeshLoading, MeshBuiltFromArraysIsTheFileMesh)
{
    for (const char* sample : {"bunny.off", "spot.obj", "horse.ply"}) {
        TriMesh read;
        fixtures::CaptureConsole console;
        ASSERT_TRUE(read_mesh_file(fixtures::sample_path(sample), read, std::cout));
        std::vector<float> points;
        std::vector<int32_t> corners;
        mesh_arrays(read, points, corners);
        TriMesh built;
        ASSERT_TRUE(build_mesh(points.data(), read.n_vertices(), corners.data(), read.n_faces(), built));
        EXPECT_TRUE(console.out().find("arrays") == std::string::npos) << sample;
        // Same circulation order around every vertex, normals bit for bit: the stages see one mesh.
        const MeshView read_view = build_mesh_view(read);
        const MeshView built_view = build_mesh_view(built);
        ASSERT_EQ(read_view.vertex_count(), built_view.vertex_count()) << sample;
        for (int32_t v = 0; v < read_view.vertex_count(); ++v) {
            ASSERT_TRUE(std::equal(read_view.begin(v), read_view.end(v), built_view.begin(v), built_view.end(v)))
                << sample << " vertex " << v;
            ASSERT_EQ(0, std::memcmp(read_view.normal(v), built_view.normal(v), 3 * sizeof(float))) << sample;
            ASSERT_EQ(read_view.is_boundary(v), built_view.is_boundary(v)) << sample;
        }
    }
}

TEST(MeshLoading, ArraysTheImporterRefusesAreLeftOutOrRefused)
{
    fixtures::CaptureConsole console;
    const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // A face with a repeated vertex is left out, as OpenMesh's readers leave it out.
    const int32_t faces[] = {0, 1, 2, 0, 2, 2, 0, 2, 3};
    TriMesh mesh;
    ASSERT_TRUE(build_mesh(square, 4, faces, 3, mesh));
    EXPECT_EQ(mesh.n_faces(), 2u);

    const float not_finite[] = {0, 0, 0, 1, 0, std::nanf(""), 0, 1, 0};
    std::string reason;
    EXPECT_FALSE(build_mesh(not_finite, 3, faces, 1, mesh, &reason));
    EXPECT_EQ(mesh.n_vertices(), 0u);
    EXPECT_NE(reason.find("not a finite number"), std::string::npos);
    EXPECT_FALSE(build_mesh(square, 0, faces, 0, mesh, &reason));
    EXPECT_EQ(reason, "the file holds no vertex");
    EXPECT_EQ(console.err(), "");
}

// Every face's and every vertex's normal is the one OpenMesh's update_normals gives, bit for bit,
// with any number of workers: at a boundary, an isolated vertex and a face of zero area too.
TEST(MeshLoading, NormalsAreOpenMeshsAtAnyThreadCount)
{
    for (const auto& [name, mesh] : fixtures::thread_count_meshes()) {
        SCOPED_TRACE(name);
        TriMesh expected = mesh->trimesh;
        expected.update_normals();
        for (const int threads : {1, 2, hardware_threads()}) {
            SCOPED_TRACE(threads);
            TriMesh ours = mesh->trimesh;
            const TriMesh::Normal stale(std::nanf(""), 7.0f, -0.0f);
            for (const auto face : ours.faces())
                ours.set_normal(face, stale);
            for (const auto vertex : ours.vertices())
                ours.set_normal(vertex, stale);
            update_normals(ours, threads);
            // The properties are contiguous arrays.
            EXPECT_EQ(0, std::memcmp(&ours.normal(TriMesh::FaceHandle(0)), &expected.normal(TriMesh::FaceHandle(0)),
                                     expected.n_faces() * sizeof(TriMesh::Normal)));
            EXPECT_EQ(0, std::memcmp(ours.vertex_normals(), expected.vertex_normals(),
                                     expected.n_vertices() * sizeof(TriMesh::Normal)));
        }
    }
}
