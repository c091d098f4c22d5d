/*
 * Runs the whole detection driver on a small grid in a scratch directory and checks what a caller
 * can observe: console lines, vertex records and the files left behind. run_driver loads a fresh
 * mesh on each call, so two runs in one test pass data on through files in the current directory.
 * The cache tests depend on that order: a first run writes the cache, a later one reads it or
 * refuses it. The expected counts rest on the 40 by 30 grid, which has 1200 vertices.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "pipeline/parameter_vector.h"
#include "run_fixtures.h"

using namespace moraquin;

namespace {

const char* const mesh_name = "grid.off";
const char* const cache_file = "grid.off_partial_results_0.vnb";

struct DriverRun {
    std::vector<std::string> lines;  // the driver's console, timings masked
    VertexNeighbourVector records;
};

// Loads grid.off from the current directory and runs the driver on it.
DriverRun run_driver(bool write_diagnostics, bool write_cache)
{
    DetectionParams params;
    params.set_output_prefix("");
    params.set_cache_prefix("");
    apply_default_parameters(params);
    MyMesh mesh;
    DriverRun run;
    {
        // Loading gets its own capture, which ends with this block, so its output stays out of
        // run.lines. The check is EXPECT because ASSERT works just in functions that return void.
        fixtures::CaptureConsole loading;
        EXPECT_TRUE(mesh.load_from_file(mesh_name, params, std::cout));
    }
    fixtures::CaptureConsole console;
    mesh.detect_salient_vertices(params, mesh_name, write_diagnostics, write_cache);
    run.lines = run_fixtures::masked_lines(console.out_lines());
    run.records = mesh.vnv;
    return run;
}

// The cache reader's two lines for an accepted file.
std::vector<std::string> reading_lines()
{
    return {std::string("reading VertexNeighbourVector . . ") + cache_file,
            "Array size grid.off_partial_results [0] = 1200"};
}

// The driver's lines from "Suppression.." on, with the union's count.
void expect_selection_lines(const std::vector<std::string>& lines)
{
    const std::vector<std::string> selection = run_fixtures::lines_from(lines, "Suppression..");
    // Exactly four lines, so any output after the suppression line fails as well. A failed ASSERT
    // leaves this helper before the indexes below are used, but the calling test goes on.
    ASSERT_EQ(selection.size(), 4u);
    EXPECT_EQ(selection[1], "Inibition...  time elapsed : <seconds> sec");
    EXPECT_EQ(selection[2].rfind("Union....number of points with saliency >0 : ", 0), 0u) << selection[2];
    EXPECT_EQ(selection[3], "Non maximum suppression.....");
}

class DetectionDriver : public ::testing::Test {
protected:
    // The member dir is constructed before SetUp runs, so the grid lands in the temporary
    // directory.
    void SetUp() override { run_fixtures::write_grid(mesh_name, 40, 30, true); }
    fixtures::ScopedTempDir dir;
};

}  // namespace

TEST_F(DetectionDriver, ComputedRunReportsEvery500thVertexBeforeSuppression)
{
    const DriverRun run = run_driver(false, false);

    // Vertex 0 belongs to no face: its record is the isolated one, still with its progress line.
    const std::vector<std::string> expected = {
        "0 Is a not_valid/isolated point!!!!",
        "finito il  0 in <seconds>sec",
        "finito il  500 in <seconds>sec",
        "finito il  1000 in <seconds>sec",
        "Suppression..",
    };
    ASSERT_GE(run.lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + 5), expected);
    expect_selection_lines(run.lines);

    ASSERT_EQ(run.records.size(), 1200u);
    // The isolated vertex 0 also counts as processed and carries six scale entries, one for each
    // default scale; here its single-point flag tells it apart.
    for (size_t i = 0; i < run.records.size(); ++i) {
        EXPECT_TRUE(run.records[i].is_processed) << i;
        EXPECT_EQ(run.records[i].is_singlepoint, i == 0) << i;
        EXPECT_EQ(run.records[i].ScaleMap.size(), 6u) << i;
    }
    size_t salient = 0;
    for (const VertexNeighbour& record : run.records)
        salient += record.is_salientvertex ? 1 : 0;
    EXPECT_GT(salient, 0u);
    EXPECT_FALSE(std::filesystem::exists(cache_file));
}

TEST_F(DetectionDriver, ValidCacheSkipsTheComputationWithTheSameResults)
{
    const DriverRun computed = run_driver(false, true);
    const std::vector<std::string> written = {std::string("writing VertexNeighbourVector . . ") + cache_file,
                                              "end writing ", "Suppression.."};
    const std::vector<std::string> tail = run_fixtures::lines_from(computed.lines, written[0]);
    ASSERT_GE(tail.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(tail.begin(), tail.begin() + 3), written);

    // With write_cache off, this run reads the file the first one left. An accepted cache prints
    // its two lines twice, which together with "Suppression.." makes the five lines compared
    // below.
    const DriverRun cached = run_driver(false, false);
    std::vector<std::string> expected = reading_lines();
    const std::vector<std::string> again = reading_lines();
    expected.insert(expected.end(), again.begin(), again.end());
    expected.push_back("Suppression..");
    ASSERT_GE(cached.lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(cached.lines.begin(), cached.lines.begin() + 5), expected);
    // The tail includes the union's count, so the cached and the computed run must select equally
    // many points.
    EXPECT_EQ(run_fixtures::lines_from(cached.lines, "Suppression.."),
              run_fixtures::lines_from(computed.lines, "Suppression.."));
    run_fixtures::expect_same_records(cached.records, computed.records);
}

TEST_F(DetectionDriver, RejectedCacheIsRecomputed)
{
    const DriverRun computed = run_driver(false, true);
    const std::string valid = fixtures::read_file(cache_file);
    const size_t record_size = 91;
    // The records fill the end of the file: 1200 times 91 is 109200 bytes, and what comes before
    // them is the text header.
    const size_t header_size = valid.size() - 1200 * record_size;

    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> corrupt;
        const char* printed_count;  // nullptr: rejected before the count line
    };
    const Case cases[] = {
        {"one record fewer than vertices",
         [&](const std::string& file) {
             // The last record and the header's count go together, so the file agrees with itself
             // and conflicts just with the 1200 vertices of the mesh.
             std::string shorter = file.substr(0, file.size() - record_size);
             shorter.replace(shorter.find("array size 1200"), 15, "array size 1199");
             return shorter;
         },
         "1199"},
        {"a changed header line",
         [](const std::string& file) {
             // The replacement has the same 15 characters but for one, so the records keep their
             // offsets and the header text alone is what differs.
             std::string changed = file;
             changed.replace(changed.find("saliency vector"), 15, "saliency_vector");
             return changed;
         },
         "1200"},
        {"the last record cut short", [](const std::string& file) { return file.substr(0, file.size() - 1); }, "1200"},
        {"a CR-LF header",
         [&](const std::string& file) {
             std::string crlf;
             // The conversion stops at the header because the records are binary and may hold the
             // byte of '\n' as data.
             for (char c : file.substr(0, header_size))
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return crlf + file.substr(header_size);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is made from the valid bytes and overwrites the file of the case before. The
        // run below does not write a cache, so its result cannot help the next case.
        fixtures::write_file(cache_file, c.corrupt(valid));
        const DriverRun recomputed = run_driver(false, false);

        std::vector<std::string> expected = {std::string("reading VertexNeighbourVector . . ") + cache_file};
        if (c.printed_count != nullptr)
            expected.push_back(std::string("Array size grid.off_partial_results [0] = ") + c.printed_count);
        // After a refusal the reading lines appear once, not twice, and the computation starts at
        // vertex 0.
        expected.push_back("0 Is a not_valid/isolated point!!!!");
        expected.push_back("finito il  0 in <seconds>sec");
        ASSERT_GE(recomputed.lines.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(recomputed.lines.begin(),
                                           recomputed.lines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
        run_fixtures::expect_same_records(recomputed.records, computed.records);
    }
}

TEST_F(DetectionDriver, BoundaryFileIsAlwaysWrittenAndDiagnosticsOnlyWhenAsked)
{
    for (bool write_diagnostics : {false, true}) {
        SCOPED_TRACE(write_diagnostics);
        // Output left by the previous pass would satisfy the existence checks below. On the first
        // pass there is nothing to delete, and remove then just returns false.
        for (const char* name :
             {"boundary_inhibited_in_red.off", "grid.off_isolated_vertices.off", "grid.off_salient_vertices.off"})
            std::filesystem::remove(name);
        run_driver(write_diagnostics, false);
        EXPECT_TRUE(std::filesystem::exists("boundary_inhibited_in_red.off"));
        EXPECT_EQ(std::filesystem::exists("grid.off_isolated_vertices.off"), write_diagnostics);
        EXPECT_EQ(std::filesystem::exists("grid.off_salient_vertices.off"), write_diagnostics);
    }
}
