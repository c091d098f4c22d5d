#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "common/parallel.h"
#include "diagnostics/coloured_mesh.h"
#include "fixtures.h"
#include "pipeline/parameter_vector.h"

using namespace moraquin;

namespace {

using Colour = std::array<int, 3>;
const Colour green{0, 255, 0};
const Colour blue{0, 0, 255};
const Colour inhibited_red{200, 0, 0};
const Colour interior_blue{0, 0, 200};
const Colour white{255, 255, 255};

Colour colour_of(const MyMesh& mesh, int vertex)
{
    const MeshColor colour = mesh.trimesh.color(TriMesh::VertexHandle(vertex));
    return {colour[0], colour[1], colour[2]};
}

std::vector<Colour> mesh_colours(const MyMesh& mesh)
{
    std::vector<Colour> colours;
    for (size_t v = 0; v < mesh.trimesh.n_vertices(); ++v)
        colours.push_back(colour_of(mesh, static_cast<int>(v)));
    return colours;
}

// The OFF text is OpenMesh's writer's, byte for byte, with any number of workers: the real meshes
// with their loaded colours, a mesh of awkward coordinates (signed zero, denormal, huge,
// non-finite, values where six digits round up to a new power of ten) with every channel value
// from 0 to 255, and an open one with an isolated vertex.
TEST(ColouredMesh, OffFileIsOpenMeshsText)
{
    fixtures::ScopedTempDir directory;
    std::vector<std::unique_ptr<MyMesh>> meshes;
    for (const char* sample : {"bunny.off", "camelhead.off", "horse.ply", "spot.obj"}) {
        meshes.push_back(std::make_unique<MyMesh>());
        DetectionParams params;
        apply_default_parameters(params);
        fixtures::CaptureConsole console;
        ASSERT_TRUE(meshes.back()->load_from_file(fixtures::sample_path(sample), params, std::cout)) << sample;
    }
    const float awkward[] = {0.0f,
                             -0.0f,
                             1e-40f,
                             -3.4028235e38f,
                             9.999996e-5f,
                             999999.5f,
                             1234567.0f,
                             0.1f,
                             -2.5f,
                             123456.7f,
                             1e-5f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::nanf("")};
    std::vector<std::array<float, 3>> points;
    const size_t count = sizeof awkward / sizeof awkward[0];
    for (size_t i = 0; i < 256; ++i)
        points.push_back({awkward[i % count], awkward[(i + 5) % count], float(i) / 7.0f});
    std::vector<std::array<int, 3>> triangles;
    for (int i = 0; i + 2 < 256; i += 3)
        triangles.push_back({i, i + 1, i + 2});
    meshes.push_back(std::make_unique<MyMesh>());
    fixtures::build_mesh(*meshes.back(), points, triangles);
    for (int i = 0; i < 256; ++i)
        meshes.back()->trimesh.set_color(TriMesh::VertexHandle(i), MeshColor(i, 255 - i, (i * 37) % 256));

    for (auto& [name, mesh] : fixtures::thread_count_meshes())
        if (name.find("isolated") != std::string::npos)
            meshes.push_back(std::move(mesh));

    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh->trimesh.n_vertices());
        ASSERT_TRUE(OpenMesh::IO::write_mesh(mesh->trimesh, "openmesh.off", OpenMesh::IO::Options::VertexColor));
        const std::string expected = fixtures::read_file("openmesh.off");
        // Formatted in blocks on any number of workers, written in order: the same bytes.
        for (const int threads : {1, 2, hardware_threads()}) {
            SCOPED_TRACE(threads);
            std::string reason;
            ASSERT_TRUE(write_coloured_mesh(mesh->trimesh, colours_of(mesh->trimesh), "ours.off", reason, threads))
                << reason;
            const std::string ours = fixtures::read_file("ours.off");
            EXPECT_GT(ours.size(), 1000u);
            EXPECT_TRUE(ours == expected);
        }
    }
}

// A file that cannot be written whole is reported, not left as if written; what was there stays.
TEST(ColouredMesh, FileThatCannotBeWrittenWholeIsReportedAndNothingIsLeft)
{
    fixtures::ScopedTempDir directory;
    MyMesh mesh;
    fixtures::build_grid(mesh, 30, 30, 1.0f);
    std::string reason;
    EXPECT_FALSE(write_coloured_mesh(mesh.trimesh, colours_of(mesh.trimesh), "missing/zone.off", reason));
    EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
    if (std::filesystem::exists("/dev/full")) {
        // A device in place of the file is written through and its failure reported.
        std::filesystem::create_symlink("/dev/full", "full.off");
        EXPECT_FALSE(write_coloured_mesh(mesh.trimesh, colours_of(mesh.trimesh), "full.off", reason));
        EXPECT_EQ(reason, "No space left on device");
        EXPECT_TRUE(std::filesystem::is_symlink("full.off"));
    }
    // The facade reports it with the design's line, on its console.
    std::ostringstream console;
    DetectionParams params;
    mesh.prepare(params, console);
    console.str("");
    EXPECT_FALSE(mesh.write_coloured_mesh("missing/zone.off"));
    EXPECT_EQ(console.str(), "Error: cannot write mesh to missing/zone.off\n");
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string(), "full.off");
}

// The isolated-vertices view paints single points in the given colour and every other vertex
// blue; the salient view then paints the salient vertices and keeps every other colour.
TEST(ColouredMesh, ViewsRecolourMeshAndWriteIt)
{
    fixtures::ScopedTempDir directory;
    MyMesh mesh;
    fixtures::build_grid(mesh, 3, 3, 1.0f);
    DetectionParams params;
    mesh.vnv = fixtures::processed_records(params, 9);
    mesh.vnv[8].is_singlepoint = true;
    mesh.vnv[4].is_salientvertex = true;
    mesh.trimesh.set_color(TriMesh::VertexHandle(2), MeshColor(200, 0, 0));

    fixtures::CaptureConsole console;
    EXPECT_TRUE(mesh.write_isolated_vertices("pre_", "grid.off", MeshColor(0, 255, 0)));
    std::vector<Colour> expected(9, blue);
    expected[8] = green;
    EXPECT_EQ(mesh_colours(mesh), expected);
    fixtures::ColouredOff isolated = fixtures::read_coloured_off("pre_grid.off_isolated_vertices.off");
    ASSERT_TRUE(isolated.valid);
    EXPECT_EQ(isolated.face_count, 8u);
    EXPECT_EQ(isolated.colours, expected);

    EXPECT_TRUE(mesh.write_salient_vertices("pre_", "grid.off", MeshColor(0, 255, 0)));
    expected[4] = green;
    EXPECT_EQ(mesh_colours(mesh), expected);
    const fixtures::ColouredOff salient = fixtures::read_coloured_off("pre_grid.off_salient_vertices.off");
    ASSERT_TRUE(salient.valid);
    EXPECT_EQ(salient.colours, expected);
    EXPECT_EQ(console.err(), "");
}

// The zone file shows the zone red, the other interior vertices blue, and keeps the colour of a
// border vertex outside every region. A 7 x 7 grid of spacing 1 has median edge length 1.
TEST(ColouredMesh, BoundaryZoneFileShowsTheZone)
{
    struct Case {
        int factor;
        int zone_depth;  // steps from the border; -1 none
        const char* prefix;
    };
    const Case cases[] = {{0, -1, ""}, {2, 1, "zone_"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        fixtures::ScopedTempDir directory;
        MyMesh mesh;
        fixtures::build_grid(mesh, 7, 7, 1.0f);
        DetectionParams params;
        params.set_boundary_radius_factor(c.factor);
        params.set_output_prefix(c.prefix);
        fixtures::CaptureConsole console;
        mesh.prepare(params, std::cout);
        ASSERT_EQ(mesh.resolution_median, 1.0f);
        mesh.vnv = fixtures::processed_records(params, 49);
        mesh.inhibit_boundary(params);

        std::vector<Colour> expected;
        for (int v = 0; v < 49; ++v) {
            const int x = v % 7, y = v / 7;
            const int depth = std::min({x, y, 6 - x, 6 - y});
            expected.push_back(depth <= c.zone_depth ? inhibited_red : depth == 0 ? Colour{0, 0, 0} : interior_blue);
        }
        EXPECT_EQ(mesh_colours(mesh), expected);
        const fixtures::ColouredOff file =
            fixtures::read_coloured_off(std::string(c.prefix) + "boundary_inhibited_in_red.off");
        ASSERT_TRUE(file.valid);
        EXPECT_EQ(file.face_count, 72u);
        EXPECT_EQ(file.colours, expected);
        EXPECT_EQ(console.err(), "");
    }
}

// A bump of height `top` and radius `reach` around (cx, cy), exactly flat outside.
float bump(float x, float y, float cx, float cy, float reach, float top)
{
    const float t = 1.0f - ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (reach * reach);
    return t > 0.0f ? top * t * t : 0.0f;
}

// A 15 x 15 grid of spacing 1 with two bumps, flat within three steps of its border, plus an
// isolated vertex (225), written to a file and loaded as a caller would. Most edges are flat, so
// the median edge length is 1.
void load_bumpy_grid(MyMesh& mesh, DetectionParams& params, const std::string& output_prefix)
{
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    auto height = [](float x, float y) { return bump(x, y, 5, 5, 2.5f, 2.0f) + bump(x, y, 10, 9, 2.0f, 1.5f); };
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
            points.push_back({float(x), float(y), height(float(x), float(y))});
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x) {
            const int a = y * 15 + x;
            triangles.push_back({a, a + 1, a + 16});
            triangles.push_back({a, a + 16, a + 15});
        }
    points.push_back({7, 7, 6});
    fixtures::write_off("grid.off", points, triangles);

    params.set_output_prefix(output_prefix);
    params.set_cache_prefix("");
    apply_default_parameters(params);
    params.set_epsilon_factor(0.02f);  // radii from 2.4 to 12.7 edge lengths
    ASSERT_TRUE(mesh.load_from_file("grid.off", params, std::cout));
}

std::vector<int> salient_vertices(const MyMesh& mesh)
{
    std::vector<int> salient;
    for (size_t v = 0; v < mesh.vnv.size(); ++v)
        if (mesh.vnv[v].is_salientvertex)
            salient.push_back(static_cast<int>(v));
    return salient;
}

TEST(ColouredMesh, DetectionWritesTheThreeFilesWithTheirColours)
{
    fixtures::ScopedTempDir directory;
    MyMesh mesh;
    DetectionParams params;
    fixtures::CaptureConsole console;
    load_bumpy_grid(mesh, params, "");
    mesh.detect_salient_vertices(params, "grid.off", true, false);
    EXPECT_EQ(console.err(), "");
    ASSERT_FALSE(salient_vertices(mesh).empty());
    ASSERT_TRUE(mesh.vnv[225].is_singlepoint);

    const fixtures::ColouredOff zone = fixtures::read_coloured_off("boundary_inhibited_in_red.off");
    const fixtures::ColouredOff isolated = fixtures::read_coloured_off("grid.off_isolated_vertices.off");
    const fixtures::ColouredOff salient = fixtures::read_coloured_off("grid.off_salient_vertices.off");
    ASSERT_TRUE(zone.valid && isolated.valid && salient.valid);
    ASSERT_EQ(zone.colours.size(), 226u);
    ASSERT_EQ(isolated.colours.size(), 226u);
    ASSERT_EQ(salient.colours.size(), 226u);
    int zone_size = 0;
    for (int v = 0; v < 226; ++v) {
        SCOPED_TRACE(v);
        const VertexNeighbour& record = mesh.vnv[v];
        zone_size += record.is_boundary_inhibited ? 1 : 0;
        // The isolated vertex is a boundary vertex without a region: it keeps its white.
        EXPECT_EQ(zone.colours[v], record.is_boundary_inhibited ? inhibited_red : v == 225 ? white : interior_blue);
        EXPECT_EQ(isolated.colours[v], record.is_singlepoint ? green : blue);
        EXPECT_EQ(salient.colours[v], record.is_singlepoint || record.is_salientvertex ? green : blue);
    }
    EXPECT_EQ(zone_size, 15 * 15 - 11 * 11);  // the border vertices and their neighbours
    EXPECT_EQ(mesh_colours(mesh), salient.colours);
}

TEST(ColouredMesh, WithoutDiagnosticsOnlyBoundaryFileIsWritten)
{
    fixtures::ScopedTempDir directory;
    MyMesh mesh;
    DetectionParams params;
    fixtures::CaptureConsole console;
    load_bumpy_grid(mesh, params, "");
    mesh.detect_salient_vertices(params, "grid.off", false, false);
    EXPECT_TRUE(std::filesystem::exists("boundary_inhibited_in_red.off"));
    EXPECT_FALSE(std::filesystem::exists("grid.off_isolated_vertices.off"));
    EXPECT_FALSE(std::filesystem::exists("grid.off_salient_vertices.off"));
}

// A prefix naming a missing directory: each of the three writes reports once, and the detection
// still selects what it selects with a writable prefix.
TEST(ColouredMesh, UnwritablePrefixReportsEachFileOnceAndDetectionFinishes)
{
    std::vector<int> expected_salient;
    {
        fixtures::ScopedTempDir directory;
        MyMesh mesh;
        DetectionParams params;
        fixtures::CaptureConsole console;
        load_bumpy_grid(mesh, params, "");
        mesh.detect_salient_vertices(params, "grid.off", true, false);
        expected_salient = salient_vertices(mesh);
    }

    fixtures::ScopedTempDir directory;
    MyMesh mesh;
    DetectionParams params;
    fixtures::CaptureConsole console;
    load_bumpy_grid(mesh, params, "missing/");
    mesh.detect_salient_vertices(params, "grid.off", true, false);

    std::vector<std::string> errors;
    std::istringstream out(console.out());
    for (std::string line; std::getline(out, line);)
        if (line.rfind("Error: cannot write mesh to ", 0) == 0)
            errors.push_back(line);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Error: cannot write mesh to missing/boundary_inhibited_in_red.off",
                          "Error: cannot write mesh to missing/grid.off_isolated_vertices.off",
                          "Error: cannot write mesh to missing/grid.off_salient_vertices.off",
                      }));
    EXPECT_NE(console.out().find("Non maximum suppression....."), std::string::npos);
    EXPECT_EQ(salient_vertices(mesh), expected_salient);
    EXPECT_FALSE(expected_salient.empty());
}

}  // namespace
