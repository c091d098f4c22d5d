#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "fixtures.h"
#include "pipeline/parameter_vector.h"
#include "run_fixtures.h"

using namespace moraquin;

// The four reference runs, run as the MATLAB entry point runs them, with every worker count,
// and compared with every result they recorded: cache file, per-vertex results, faces and
// console.

namespace {

using run_fixtures::ReferenceRun;

struct RunFiles {
    std::string console;  // the mesh path and the timings masked
    std::string cache;
    std::string results;
    std::string faces;
    std::string boundary_file;
};

RunFiles detect(const ReferenceRun& run, int threads)
{
    fixtures::ScopedTempDir dir;
    DetectionParams params;
    params.set_output_prefix("");
    params.set_cache_prefix("");
    if (run.parameters.empty()) {
        apply_default_parameters(params);
    } else {
        std::string error;
        EXPECT_TRUE(apply_parameter_vector(params, run.parameters.data(), run.parameters.size(), error)) << error;
    }
    params.threads = threads;
    const std::string path = std::string(MORAQUIN_SAMPLES_DIR) + "//" + run.mesh;

    MyMesh mesh;
    RunFiles detection;
    {
        fixtures::CaptureConsole console;
        const bool loaded = mesh.load_from_file(path, params, std::cout);
        EXPECT_TRUE(loaded) << console.err();
        if (!loaded)
            return detection;
        mesh.detect_salient_vertices(params, run.mesh, false, true);
        // The reference runs did not write the cache file: the writer's two lines are left out.
        for (const std::string& line : fixtures::lines_of(console.out()))
            if (line.rfind("writing VertexNeighbourVector . . ", 0) != 0 && line != "end writing ")
                detection.console += line + "\n";
    }
    detection.console = run_fixtures::mask_console(detection.console, path);
    detection.cache = fixtures::read_file(std::string(run.mesh) + "_partial_results_0.vnb");
    detection.results = run_fixtures::results_text(mesh.vnv);
    detection.faces = run_fixtures::faces_text(mesh);
    detection.boundary_file = fixtures::read_file("boundary_inhibited_in_red.off");
    return detection;
}

class ReferenceRuns : public ::testing::TestWithParam<ReferenceRun> {};

}  // namespace

TEST_P(ReferenceRuns, EveryWorkerCountReproducesEveryRecordedResult)
{
    const ReferenceRun& run = GetParam();
    const std::string expected_cache = run_fixtures::expected_file(run, "records.vnb");
    ASSERT_FALSE(expected_cache.empty());
    for (int threads : {1, 2, 0}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const RunFiles detection = detect(run, threads);
        EXPECT_TRUE(detection.cache == expected_cache) << "the cache file differs from records.vnb";
        run_fixtures::expect_same_text(detection.results, run_fixtures::expected_file(run, "results.csv"),
                                       "results.csv");
        run_fixtures::expect_same_text(detection.faces, run_fixtures::expected_file(run, "faces.txt"), "faces.txt");
        run_fixtures::expect_same_text(detection.console, run_fixtures::expected_file(run, "console.txt"),
                                       "console.txt");
    }
}

INSTANTIATE_TEST_SUITE_P(SampleMeshes, ReferenceRuns, ::testing::ValuesIn(run_fixtures::reference_runs()),
                         [](const ::testing::TestParamInfo<ReferenceRun>& run) { return std::string(run.param.folder); });

namespace {

// The boundary zone of a mesh read with OpenMesh, found here by a plain breadth-first walk over
// its halfedges: every vertex strictly within `radius` of a boundary vertex and reached from it
// through such vertices.
std::vector<bool> zone_by_walk(const TriMesh& mesh, float radius)
{
    std::vector<bool> zone(mesh.n_vertices(), false);
    for (auto boundary : mesh.vertices()) {
        if (!mesh.is_boundary(boundary))
            continue;
        const auto& centre = mesh.point(boundary);
        std::vector<bool> seen(mesh.n_vertices(), false);
        std::deque<TriMesh::VertexHandle> waiting{boundary};
        while (!waiting.empty()) {
            const TriMesh::VertexHandle vertex = waiting.front();
            waiting.pop_front();
            for (auto neighbour : mesh.vv_range(vertex)) {
                if (seen[neighbour.idx()])
                    continue;
                seen[neighbour.idx()] = true;
                const auto& p = mesh.point(neighbour);
                const float dx = centre[0] - p[0], dy = centre[1] - p[1], dz = centre[2] - p[2];
                if (radius > std::sqrt((dx * dx + dy * dy) + dz * dz)) {
                    zone[neighbour.idx()] = true;
                    waiting.push_back(neighbour);
                }
            }
        }
    }
    return zone;
}

}  // namespace

// The open camel head's boundary file: its vertices and faces are the mesh's, the zone around
// the neck is red, every other interior vertex blue, a boundary vertex outside the zone keeps its
// black, and the file is the one recorded.
TEST(ReferenceRunBoundaryFile, CamelHeadZoneIsRedAndTheFileIsTheRecordedOne)
{
    const ReferenceRun& run = run_fixtures::reference_runs()[1];
    const RunFiles detection = detect(run, 0);
    EXPECT_TRUE(detection.boundary_file == run_fixtures::expected_file(run, "boundary_inhibited_in_red.off"));

    fixtures::ScopedTempDir dir;
    fixtures::write_file("zone.off", detection.boundary_file);
    const fixtures::ColouredOff file = fixtures::read_coloured_off("zone.off");
    ASSERT_TRUE(file.valid);
    MyMesh mesh;
    DetectionParams params;
    apply_default_parameters(params);
    {
        fixtures::CaptureConsole console;
        ASSERT_TRUE(mesh.load_from_file(fixtures::sample_path(run.mesh), params, std::cout));
    }
    ASSERT_EQ(file.colours.size(), mesh.trimesh.n_vertices());
    EXPECT_EQ(file.face_count, mesh.trimesh.n_faces());
    const std::vector<bool> zone = zone_by_walk(mesh.trimesh, 2.0f * mesh.resolution_median);
    size_t zone_size = 0;
    for (size_t v = 0; v < zone.size(); ++v) {
        zone_size += zone[v] ? 1 : 0;
        const bool boundary = mesh.trimesh.is_boundary(TriMesh::VertexHandle(static_cast<int>(v)));
        const std::array<int, 3> expected = zone[v]    ? std::array<int, 3>{200, 0, 0}
                                            : boundary ? std::array<int, 3>{0, 0, 0}
                                                       : std::array<int, 3>{0, 0, 200};
        EXPECT_EQ(file.colours[v], expected) << "vertex " << v;
    }
    EXPECT_GT(zone_size, 0u);
}
