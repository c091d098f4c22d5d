#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "run_fixtures.h"
#include "pipeline/parameter_vector.h"

using namespace moraquin;

// The worker count must never show in the results: records, returned values and console text
// of every run equal those of the sequential run (the reference runs check the same against
// their recorded results, tests/pipeline/reference_runs_test.cpp).

namespace {

struct DetectionOutput {
    std::string console;  // timings and the mesh path masked
    std::string cache;    // the cache file written right after the per-vertex stage
    std::string results;  // one row per vertex, as in the reference results
};

// Loads `mesh_path` and runs the whole detection with `threads` workers in a fresh working
// directory, writing the cache file.
DetectionOutput run_detection(const std::string& mesh_path, const std::vector<double>& parameters, int threads)
{
    fixtures::ScopedTempDir directory;
    DetectionParams params;
    params.set_output_prefix("");
    params.set_cache_prefix("");
    if (parameters.empty()) {
        apply_default_parameters(params);
    } else {
        std::string error;
        EXPECT_TRUE(apply_parameter_vector(params, parameters.data(), parameters.size(), error)) << error;
    }
    params.threads = threads;

    MyMesh mesh;
    const std::string file_name = "mesh.off";
    DetectionOutput output;
    {
        fixtures::CaptureConsole console;
        EXPECT_TRUE(mesh.load_from_file(mesh_path, params, std::cout));
        mesh.detect_salient_vertices(params, file_name, false, true);
        output.console = console.out();
    }
    output.console = run_fixtures::mask_console(output.console, mesh_path);
    output.cache = fixtures::read_file(file_name + "_partial_results_0.vnb");
    output.results = run_fixtures::results_text(mesh.vnv);
    return output;
}

// The bunny with unreferenced vertices inserted among its own, so that their messages fall
// between, before and right after the progress lines.
TEST(ParallelDetection, IsolatedVertexLinesKeepVertexOrder)
{
    fixtures::ScopedTempDir directory;
    const std::string text = fixtures::read_file(fixtures::sample_path("bunny.off"));
    // The sample is "OFF", then "vertices faces edges", then the vertex lines and the faces.
    std::istringstream in(text);
    std::string magic;
    size_t vertex_count = 0, face_count = 0, edge_count = 0;
    in >> magic >> vertex_count >> face_count >> edge_count;
    std::vector<std::array<float, 3>> points(vertex_count);
    for (auto& p : points)
        in >> p[0] >> p[1] >> p[2];
    std::vector<std::array<int, 3>> triangles(face_count);
    for (auto& t : triangles) {
        int corners = 0;
        in >> corners >> t[0] >> t[1] >> t[2];
    }
    ASSERT_TRUE(in);
    // Isolated vertices first, early, on a progress line and right after it, midway and near the end.
    const std::vector<size_t> isolated_at = {0, 3, 500, 501, 1234, 1841};
    std::vector<std::array<float, 3>> with_isolated;
    std::vector<int> new_index;
    for (size_t i = 0, original = 0; original < points.size() || i <= isolated_at.back(); ++i) {
        if (std::find(isolated_at.begin(), isolated_at.end(), i) != isolated_at.end()) {
            with_isolated.push_back(points[(7 * i) % points.size()]);
        } else {
            new_index.push_back(static_cast<int>(i));
            with_isolated.push_back(points[original++]);
        }
    }
    for (auto& t : triangles)
        for (int& corner : t)
            corner = new_index[corner];
    const std::string path = (directory.path() / "isolated.off").string();
    fixtures::write_off(path, with_isolated, triangles);

    const DetectionOutput sequential = run_detection(path, {}, 1);
    std::vector<std::string> expected_lines;
    for (size_t i = 0; i < with_isolated.size(); ++i) {
        if (std::find(isolated_at.begin(), isolated_at.end(), i) != isolated_at.end())
            expected_lines.push_back(std::to_string(i) + " Is a not_valid/isolated point!!!!");
        if (i % 500 == 0)
            expected_lines.push_back("finito il  " + std::to_string(i) + " in <seconds>sec");
    }
    std::vector<std::string> lines;
    {
        std::istringstream console(sequential.console);
        for (std::string line; std::getline(console, line);)
            if (line.find("isolated point") != std::string::npos || line.rfind("finito il", 0) == 0)
                lines.push_back(line);
    }
    EXPECT_EQ(lines, expected_lines);
    EXPECT_TRUE(std::regex_search(sequential.results, std::regex("\n3(,[^,\n]*){6},255,255,255,0,0\n")))
        << "an isolated vertex is returned white and without saliency";

    for (int threads : {2, 0}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const DetectionOutput parallel = run_detection(path, {}, threads);
        EXPECT_TRUE(parallel.cache == sequential.cache) << "cache file differs";
        EXPECT_TRUE(parallel.results == sequential.results) << "result rows differ";
        EXPECT_EQ(parallel.console, sequential.console);
    }
}

// Front ends update their display from the callback: it runs on the caller's thread and
// reports a growing count that ends at the total, for both long stages.
TEST(ParallelDetection, ProgressIsReportedInOrderOnTheCallingThread)
{
    fixtures::ScopedTempDir directory;
    DetectionParams params;
    params.set_output_prefix("");
    params.set_cache_prefix("");
    apply_default_parameters(params);
    params.threads = 0;
    MyMesh mesh;
    fixtures::CaptureConsole console;
    ASSERT_TRUE(mesh.load_from_file(fixtures::sample_path("bunny.off"), params, std::cout));

    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::pair<Stage, size_t>> reports;
    bool off_thread = false;
    mesh.detect_salient_vertices(params, "bunny.off", false, false, [&](Stage stage, size_t done, size_t total) {
        off_thread = off_thread || std::this_thread::get_id() != caller;
        EXPECT_EQ(total, 1839u);
        reports.emplace_back(stage, done);
    });

    EXPECT_FALSE(off_thread);
    for (Stage stage : {Stage::VertexRecords, Stage::Inhibition}) {
        std::vector<size_t> counts;
        for (const auto& report : reports)
            if (report.first == stage)
                counts.push_back(report.second);
        ASSERT_FALSE(counts.empty());
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        EXPECT_EQ(counts.back(), 1839u);
    }
}

}  // namespace
