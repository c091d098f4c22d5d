#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "pipeline/parameter_vector.h"
#include "run_fixtures.h"

// The four reference runs of tests/data/expected, run as the MATLAB entry point runs them and
// compared with every result they recorded: cache file, per-vertex results, faces and console.

namespace {

struct ReferenceRun {
    const char* folder;
    const char* mesh_name;
    std::vector<double> parameters;  // empty: the two-input defaults
};

std::ostream& operator<<(std::ostream& out, const ReferenceRun& run)
{
    return out << run.folder;
}

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Outputs 1, 2, 3, 5 and 6 per vertex, as results.csv holds them.
std::string results_text(const MyMesh& mesh)
{
    std::string text = "vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient\n";
    for (size_t i = 0; i < mesh.vnv.size(); ++i) {
        const VertexNeighbour& record = mesh.vnv[i];
        text += std::to_string(i);
        for (float value : record.seed.point)
            text += "," + formatted("%.9g", value);
        for (float value : record.seed.normals)
            text += "," + formatted("%.9g", value);
        for (uint32_t value : record.seed.color)
            text += "," + std::to_string(value);
        text += "," + formatted("%.9g", record.United_scalevalue);
        text += record.is_salientvertex ? ",1\n" : ",0\n";
    }
    return text;
}

// Output 4: the vertices of each face, numbered from 1.
std::string faces_text(const MyMesh& mesh)
{
    std::string text;
    for (size_t f = 0; f < mesh.trimesh.n_faces(); ++f) {
        const auto face = mesh.face_vertex_indices(static_cast<int32_t>(f));
        EXPECT_EQ(face.first, 3);
        text += std::to_string(face.second[0] + 1) + " " + std::to_string(face.second[1] + 1) + " " +
                std::to_string(face.second[2] + 1) + "\n";
    }
    return text;
}

// Standard output with the mesh path and the timings masked and the cache writer's two lines
// left out (the entry point never writes the cache).
std::string console_text(const std::vector<std::string>& lines, const std::string& path)
{
    std::string text;
    for (std::string line : lines) {
        if (line.rfind("writing VertexNeighbourVector . . ", 0) == 0 || line == "end writing ")
            continue;
        for (size_t at = line.find(path); at != std::string::npos; at = line.find(path, at))
            line.replace(at, path.size(), "<mesh path>");
        text += run_fixtures::mask_timing(line) + "\n";
    }
    return text;
}

class ReferenceRuns : public ::testing::TestWithParam<ReferenceRun> {};

}  // namespace

TEST_P(ReferenceRuns, ReproduceEveryRecordedResult)
{
    const ReferenceRun& run = GetParam();
    const std::string expected_dir = fixtures::test_data_path(std::string("expected/") + run.folder + "/");
    fixtures::ScopedTempDir dir;

    DetectionParams params;
    params.set_output_prefix("");
    params.set_cache_prefix("");
    if (run.parameters.empty()) {
        apply_default_parameters(params);
    } else {
        std::string error;
        ASSERT_TRUE(apply_parameter_vector(params, run.parameters.data(), run.parameters.size(), error)) << error;
    }
    const std::string path = std::string(MORAQUIN_SAMPLES_DIR) + "//" + run.mesh_name;

    MyMesh mesh;
    std::vector<std::string> lines;
    {
        fixtures::CaptureConsole console;
        const bool loaded = mesh.load_from_file(path, params);
        if (loaded)
            mesh.detect_salient_vertices(params, run.mesh_name, false, true);
        lines = console.out_lines();
        ASSERT_TRUE(loaded) << console.err();
    }

    const std::string cache = fixtures::read_file(std::string(run.mesh_name) + "_partial_results_0.vnb");
    const std::string expected_cache = fixtures::read_file(expected_dir + "records.vnb");
    EXPECT_EQ(cache.size(), expected_cache.size());
    EXPECT_TRUE(cache == expected_cache) << "the cache file differs from records.vnb";
    run_fixtures::expect_same_text(results_text(mesh), fixtures::read_file(expected_dir + "results.csv"),
                                   "results.csv");
    run_fixtures::expect_same_text(faces_text(mesh), fixtures::read_file(expected_dir + "faces.txt"), "faces.txt");
    run_fixtures::expect_same_text(console_text(lines, path), fixtures::read_file(expected_dir + "console.txt"),
                                   "console.txt");
}

INSTANTIATE_TEST_SUITE_P(
    SampleMeshes, ReferenceRuns,
    ::testing::Values(ReferenceRun{"bunny", "bunny.off", {}}, ReferenceRun{"camelhead", "camelhead.off", {}},
                      ReferenceRun{"camelhead_params7", "camelhead.off", {0.004, 0.6, 0.04, 30, 0.3, 0.05, 4}},
                      ReferenceRun{"spot_params1", "spot.obj", {20}}),
    [](const ::testing::TestParamInfo<ReferenceRun>& run) { return std::string(run.param.folder); });
