/*
 * Runs the module's entry point as a host would, and checks messages, matrices, console text and
 * files left on disk. Each call goes through host_fixtures::call with a set of input arrays and
 * yields a CallResult. Tests work in a fresh temporary directory because the module writes into
 * the working directory. Where a test compares live_allocations with a baseline, the arrays and
 * results must have gone out of scope first. Three-row matrices are read column by column, so
 * vertex i occupies elements 3i to 3i + 2.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host/call_arguments.h"
#include "host_fixtures.h"
#include "hostless/hostless_mex.h"
#include "neighbourhood/cache_key.h"
#include "pipeline/MyMesh.h"
#include "pipeline/parameter_vector.h"

using namespace moraquin;

using host_fixtures::inputs;
using hostless::matrix;
using hostless::row;
using hostless::text;

namespace {

const std::string samples = MORAQUIN_SAMPLES_DIR;

hostless::ArrayPtr array_of(mxArray* array)
{
    return hostless::ArrayPtr(array);
}

double sum(const std::vector<double>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0);
}

// The value printed after "Epsilon = " by the loader.
double printed_epsilon(const std::string& console)
{
    // The label is 10 characters long, so the number starts at at + 10; strtod stops at the first
    // character that is not part of it. A missing label gives 0.0, which
    // ParameterVectorIsToldApartByItsColumnCount rejects before dividing.
    const size_t at = console.find("Epsilon = ");
    return at == std::string::npos ? 0.0 : std::strtod(console.c_str() + at + 10, nullptr);
}

// Holds for failed calls as much as for successful ones: nothing allocated by the call may outlive
// it, and std::cout and std::cerr must have their own buffers back.
void expect_clean_call(const hostless::CallResult& result, const std::string& what)
{
    EXPECT_EQ(result.leaked_allocations, 0u) << what;
    EXPECT_TRUE(result.console_restored) << what;
}

}  // namespace

TEST(MexEntry, FailuresEndTheCallWithTheirMessageAndLeaveNothingBehind)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        int outputs;
        // A factory rather than ready arrays: the inputs come into being inside the loop, after
        // the baseline count is taken.
        std::function<host_fixtures::Inputs()> make;
        std::string expected;
    };
    // Wraps a maker of input 3 in a maker of all three inputs with a valid directory and file
    // name, so only input 3 can cause the failure. The inner lambda holds its own copy of
    // parameters, since it runs long after this one has returned.
    const auto with_parameters = [](std::function<hostless::ArrayPtr()> parameters) {
        return [parameters] { return inputs(text(samples), text("bunny.off"), parameters()); };
    };
    std::vector<Case> cases;
    cases.push_back({"no input", 6, [] { return host_fixtures::Inputs{}; },
                     "2 input arguments at least are required: file directory and filename"});
    cases.push_back({"one input", 6, [] { return inputs(text(samples)); },
                     "2 input arguments at least are required: file directory and filename"});
    // Both counts are wrong here, and the input count is the one reported.
    cases.push_back({"one input, five outputs", 5, [] { return inputs(text(samples)); },
                     "2 input arguments at least are required: file directory and filename"});
    cases.push_back(
        {"five outputs", 5, [] { return inputs(text(samples), text("bunny.off")); },
         "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue"});
    cases.push_back(
        {"no output", 0, [] { return inputs(text(samples), text("bunny.off")); },
         "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue"});
    cases.push_back({"directory not text", 6, [] { return inputs(row({1}), text("bunny.off")); },
                     "argument 1 (file directory) must be a character array"});
    cases.push_back({"file name not text", 6,
                     [] { return inputs(text(samples), array_of(mxCreateLogicalMatrix(1, 1))); },
                     "argument 2 (filename) must be a character array"});
    // The counts around the accepted 1, 4 and 7. Every value is 1.0, so the count alone is at
    // fault.
    for (size_t columns : {2, 3, 5, 6, 8})
        cases.push_back({"input 3 with a wrong column count", 6,
                         with_parameters([columns] { return matrix(1, columns, std::vector<double>(columns, 1.0)); }),
                         "argument 3 not defined properly:1,4 or 7 double vals"});
    // row({}) makes a 0 by 0 array. Input 3 may be left out, but not passed empty.
    cases.push_back({"input 3 empty", 6, with_parameters([] { return row({}); }),
                     "argument 3 not defined properly:1,4 or 7 double vals"});
    // One column is an accepted count, but there is no row to read a value from.
    cases.push_back({"input 3 zero by one", 6, with_parameters([] { return matrix(0, 1, {}); }),
                     "argument 3 not defined properly:1,4 or 7 double vals"});
    cases.push_back({"input 3 text", 6, with_parameters([] { return text("20"); }),
                     "argument 3 not defined properly:1,4 or 7 double vals (it is not a real double array: convert it "
                     "with double(...))"});
    // One by one, so the shape would pass: the type alone is refused, with the hint about
    // double(...).
    cases.push_back({"input 3 logical", 6, with_parameters([] { return array_of(mxCreateLogicalMatrix(1, 1)); }),
                     "argument 3 not defined properly:1,4 or 7 double vals (it is not a real double array: convert it "
                     "with double(...))"});
    cases.push_back({"input 3 complex", 6,
                     with_parameters([] { return array_of(mxCreateDoubleMatrix(1, 1, mxCOMPLEX)); }),
                     "argument 3 not defined properly:1,4 or 7 double vals (it is not a real double array: convert it "
                     "with double(...))"});
    // Sparse arrays are of double kind and this one has four columns, so sparseness needs a test
    // of its own.
    cases.push_back({"input 3 sparse", 6, with_parameters([] { return array_of(mxCreateSparse(1, 4, 4, mxREAL)); }),
                     "argument 3 not defined properly:1,4 or 7 double vals (it is not a real double array: convert it "
                     "with double(...))"});
    cases.push_back({"input 3 NaN", 6, with_parameters([nan] { return row({nan}); }),
                     "argument 3 value p1 = nan is not a usable number (it must be finite and within range)"});
    cases.push_back({"input 3 infinite", 6, with_parameters([inf] {
                         return row({0.003, 0.75, inf, 50});
                     }),
                     "argument 3 value p3 = inf is not a usable number (it must be finite and within range)"});
    // 4e9 is finite but above 2147483647, the largest int32, so converting it would overflow.
    cases.push_back(
        {"p4 beyond int32", 6, with_parameters([] {
             return row({0.003, 0.75, 0.05, 4e9});
         }),
         "argument 3 value p4 = 4000000000.000000 is not a usable number (it must be finite and within range)"});
    cases.push_back(
        {"p7 beyond int32", 6, with_parameters([] {
             return row({0.003, 0.75, 0.05, 50, 0.2, 0.07, 3e9});
         }),
         "argument 3 value p7 = 3000000000.000000 is not a usable number (it must be finite and within range)"});
    cases.push_back({"missing mesh", 6, [] { return inputs(text(samples), text("no-such-mesh.off")); },
                     "file not properly read: " + samples + "//no-such-mesh.off: no such file"});
    // An empty name leaves the joined path at the samples directory itself, which exists but is no
    // regular file.
    cases.push_back({"a directory for a mesh", 6, [] { return inputs(text(samples), text("")); },
                     "file not properly read: " + samples + "//: not a regular file"});

    // Counted after the table is built; the table holds only functions and strings, so no array is
    // alive through it.
    const size_t baseline = hostless::live_allocations();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::ScopedTempDir directory;
        {
            // The inputs and the result live in this inner block so that they are gone before the
            // count below is compared with the baseline.
            const host_fixtures::Inputs in = c.make();
            const hostless::CallResult result = host_fixtures::call(in, c.outputs);
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.error, c.expected);
            EXPECT_EQ(result.identifier, error_identifier(c.expected));
            EXPECT_TRUE(result.outputs.empty());
            expect_clean_call(result, c.what);
        }
        EXPECT_EQ(hostless::live_allocations(), baseline);
    }
}

// No meshes directory is created, so the load fails. The relative directory shows that the path in
// the message is the joined one and not a resolved absolute path.
TEST(MexEntry, UnreadableMeshNamesTheJoinedPathOnTheHostConsole)
{
    fixtures::ScopedTempDir directory;
    fixtures::CaptureConsole process_console;
    const auto in = inputs(text("meshes"), text("bunny.off"));
    const hostless::CallResult result = host_fixtures::call(in);
    EXPECT_EQ(result.error, "file not properly read: meshes//bunny.off: no such file");
    EXPECT_EQ(result.identifier, "Moraquin:fileNotRead");
    EXPECT_EQ(host_fixtures::lines_of(result.console).at(0), "Error loading mesh from file meshes//bunny.off");
    EXPECT_EQ(process_console.out() + process_console.err(), "");
}

// The module reads a cache as it always did; a key beside it that does not fit the mesh (the
// command line writes one) earns one warning line.
TEST(MexEntry, CacheWhoseKeyDoesNotFitIsReadWithOneWarningLine)
{
    fixtures::ScopedTempDir directory;
    std::filesystem::create_directory("meshes");
    // A grid with a bump of the given height.
    const auto write_bump = [](float height) {
        // A grid of 20 by 16 points, 320 in all, with its peak at x = 10, y = 7, where the divisor
        // is 1 and z equals height. A new height moves every vertex but leaves the faces as they
        // were.
        std::vector<std::array<float, 3>> points;
        std::vector<std::array<int, 3>> triangles;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x)
                points.push_back(
                    {static_cast<float>(x), static_cast<float>(y),
                     height / (1.0f + 0.05f * static_cast<float>((x - 10) * (x - 10) + (y - 7) * (y - 7)))});
        for (int y = 0; y + 1 < 16; ++y)
            for (int x = 0; x + 1 < 20; ++x) {
                // Points are stored row by row, 20 to a row, so a + 20 is the next point in y. For
                // x = 1, y = 1 a is 21 and the cell gives faces 21, 22, 42 and 21, 42, 41.
                const int a = y * 20 + x;
                triangles.push_back({a, a + 1, a + 21});
                triangles.push_back({a, a + 21, a + 20});
            }
        fixtures::write_off("meshes/grid.off", points, triangles);
    };
    write_bump(4.0f);
    // Taken now because the second write_bump overwrites the file, and the warning quotes the old
    // size.
    const uintmax_t cached_size = std::filesystem::file_size("meshes/grid.off");
    {
        fixtures::CaptureConsole quiet;
        MyMesh mesh;
        DetectionParams params;
        apply_default_parameters(params);
        ASSERT_TRUE(mesh.load_from_file("meshes/grid.off", params, std::cout));
        // Written with its key, as the command line writes it.
        mesh.detect_salient_vertices(params, "grid.off", false, true);
        // Without this check a missing key would make the first call silent too, and the test
        // would not show that a fitting key is accepted.
        ASSERT_TRUE(std::filesystem::exists(cache_key_path("grid.off_partial_results_0.vnb")));
    }
    const auto warnings = [](const hostless::CallResult& result) {
        std::vector<std::string> found;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        for (const std::string& line : host_fixtures::lines_of(result.console))
            if (line.rfind("Warning: the neighbourhood cache", 0) == 0)
                found.push_back(line);
        return found;
    };
    const auto in = inputs(text("meshes"), text("grid.off"));
    const hostless::CallResult fitting = host_fixtures::call(in);
    ASSERT_FALSE(fitting.failed) << fitting.error;
    EXPECT_TRUE(warnings(fitting).empty());

    // The vertices moved: another mesh under the same name.
    write_bump(2.0f);
    const hostless::CallResult unfit = host_fixtures::call(in);
    ASSERT_FALSE(unfit.failed) << unfit.error;
    // Comparing whole vectors demands exactly one matching line. The message quotes the size from
    // when the cache was computed, then the size of the file as it is now.
    EXPECT_EQ(warnings(unfit),
              std::vector<std::string>{
                  "Warning: the neighbourhood cache grid.off_partial_results_0.vnb does not fit this mesh: the mesh "
                  "file is not the one it was computed from (" +
                  std::to_string(cached_size) + " bytes then, " +
                  std::to_string(std::filesystem::file_size("meshes/grid.off")) +
                  " now); it is read all the same (delete it to have the records computed afresh)"});
    // Read as before: the cache's positions and values, not the moved ones.
    EXPECT_EQ(hostless::values(unfit.outputs[0].get()), hostless::values(fitting.outputs[0].get()));
    EXPECT_EQ(hostless::values(unfit.outputs[4].get()), hostless::values(fitting.outputs[4].get()));

    // Without a key nothing is said, as before.
    std::filesystem::remove(cache_key_path("grid.off_partial_results_0.vnb"));
    // The mesh still differs from the cached one here; with the key gone there is nothing to
    // compare it with.
    EXPECT_TRUE(warnings(host_fixtures::call(in)).empty());
}

struct ReferenceRun {
    const char* run;
    const char* mesh;
    std::vector<double> parameters;  // none: a two-input call
};

class MexReferenceRun : public ::testing::TestWithParam<ReferenceRun> {};

// The whole call against the reference results: the six matrices, element by element, and the
// console text, which reaches the host and nothing else.
TEST_P(MexReferenceRun, ReturnsTheReferenceMatricesAndConsole)
{
    const ReferenceRun& run = GetParam();
    fixtures::ScopedTempDir directory;
    const size_t baseline = hostless::live_allocations();
    {
        auto in = inputs(text(samples), text(run.mesh));
        // Left out when there are no parameters, since an empty third input is an error rather
        // than a request for the defaults.
        if (!run.parameters.empty())
            in.arrays.push_back(row(run.parameters));
        fixtures::CaptureConsole process_console;
        const hostless::CallResult result = host_fixtures::call(in);
        ASSERT_FALSE(result.failed) << result.error;
        expect_clean_call(result, run.run);
        EXPECT_EQ(process_console.out() + process_console.err(), "");
        EXPECT_EQ(host_fixtures::masked_console(result.console, samples + "//" + run.mesh),
                  host_fixtures::reference_console(run.run));
        // The Octave build asks nothing of the host but printing.
        EXPECT_TRUE(result.evaluations.empty());

        // In each row elements 1 to 3 are the position, 4 to 6 the normal, 7 to 9 the colour, 10
        // the saliency value and 11 the flag.
        const std::vector<host_fixtures::ResultRow> expected = host_fixtures::read_results(run.run);
        const std::vector<double> expected_faces = host_fixtures::read_faces(run.run);
        const size_t n = expected.size();
        ASSERT_EQ(result.outputs.size(), 6u);
        const hostless::Shape shapes[6] = {{3, n}, {3, n}, {3, n}, {3, expected_faces.size() / 3}, {n, 1}, {n, 1}};
        for (size_t k = 0; k < 6; ++k)
            ASSERT_EQ(hostless::shape(result.outputs[k].get()), shapes[k]) << "output " << k + 1;

        std::vector<std::vector<double>> outputs;
        for (const auto& output : result.outputs)
            outputs.push_back(hostless::values(output.get()));
        size_t differing = 0;
        for (size_t i = 0; i < n; ++i) {
            const host_fixtures::ResultRow& e = expected[i];
            // Compared with ==, without tolerance. Element 3i + axis is the place in a three-row
            // matrix: the y of vertex 2 is element 7.
            bool same = outputs[4][i] == e[10] && outputs[5][i] == e[11];
            for (size_t axis = 0; axis < 3; ++axis)
                same = same && outputs[0][3 * i + axis] == e[1 + axis] && outputs[1][3 * i + axis] == e[4 + axis] &&
                       outputs[2][3 * i + axis] == e[7 + axis];
            // ++differing runs only for a vertex that differs, so every one is counted but only
            // the first five are printed.
            if (!same && ++differing <= 5)
                ADD_FAILURE() << "vertex " << i << " differs";
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(outputs[3], expected_faces);
    }
    EXPECT_EQ(hostless::live_allocations(), baseline);
    EXPECT_TRUE(std::filesystem::exists("boundary_inhibited_in_red.off"));
    // The module reads the cache file but never writes it.
    EXPECT_FALSE(std::filesystem::exists(std::string(run.mesh) + "_partial_results_0.vnb"));
}

// Covers input 3 absent, with one value and with seven; four values are tried in
// ParameterVectorIsToldApartByItsColumnCount. The run name becomes part of the test name, so it
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SampleMeshes, MexReferenceRun,
    ::testing::Values(ReferenceRun{"bunny", "bunny.off", {}}, ReferenceRun{"spot_params1", "spot.obj", {20}},
                      ReferenceRun{"camelhead_params7", "camelhead.off", {0.004, 0.6, 0.04, 30, 0.3, 0.05, 4}}),
    [](const auto& run_info) { return std::string(run_info.param.run); });

TEST(MexEntry, TinyMeshMatricesHaveTheirSizesAndColumnOrder)
{
    fixtures::ScopedTempDir directory;
    // The second face starts at vertex 2: its column starts there too.
    fixtures::write_off("square.off", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0, 1, 2}, {2, 3, 0}});
    const auto in = inputs(text(directory.path().string()), text("square.off"));
    const hostless::CallResult result = host_fixtures::call(in);
    ASSERT_FALSE(result.failed) << result.error;
    const hostless::Shape shapes[6] = {{3, 4}, {3, 4}, {3, 4}, {3, 2}, {4, 1}, {4, 1}};
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(hostless::shape(result.outputs[k].get()), shapes[k]) << "output " << k + 1;
    EXPECT_EQ(hostless::values(result.outputs[0].get()), (std::vector<double>{0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0}));
    EXPECT_EQ(hostless::values(result.outputs[1].get()), (std::vector<double>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    // Faces 0 1 2 and 2 3 0 numbered from 1. Sorting a column would give 1 3 4 for the second.
    EXPECT_EQ(hostless::values(result.outputs[3].get()), (std::vector<double>{1, 2, 3, 3, 4, 1}));
    for (double flag : hostless::values(result.outputs[5].get()))
        EXPECT_TRUE(flag == 0.0 || flag == 1.0);
}

TEST(MexEntry, MeshWithoutFacesGivesThreeByZeroFaces)
{
    fixtures::ScopedTempDir directory;
    fixtures::write_off("points.off", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    const auto in = inputs(text(directory.path().string()), text("points.off"));
    const hostless::CallResult result = host_fixtures::call(in);
    ASSERT_FALSE(result.failed) << result.error;
    expect_clean_call(result, "points only");
    EXPECT_EQ(hostless::shape(result.outputs[3].get()), (hostless::Shape{3, 0}));
    EXPECT_EQ(hostless::shape(result.outputs[0].get()), (hostless::Shape{3, 3}));
    EXPECT_EQ(hostless::shape(result.outputs[4].get()), (hostless::Shape{3, 1}));
    // Vertices of no face come back with a zero normal and white.
    EXPECT_EQ(hostless::values(result.outputs[1].get()), std::vector<double>(9, 0.0));
    EXPECT_EQ(hostless::values(result.outputs[2].get()), std::vector<double>(9, 255.0));
}

TEST(MexEntry, DiagnosticFilesFollowTheFourthInput)
{
    struct Case {
        const char* what;
        std::function<hostless::ArrayPtr()> flag;  // null: three inputs
        bool written;
    };
    // An empty std::function tests false, which leaves out the fourth input. A non-empty array
    // turns the files on by its presence, not its content: a zero or the text "no" does so as
    // well.
    const Case cases[] = {
        {"no fourth input", nullptr, false},       {"empty", [] { return row({}); }, false},
        {"zero", [] { return row({0}); }, true},   {"two columns", [] { return row({0, 0}); }, true},
        {"text", [] { return text("no"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::ScopedTempDir directory;
        auto in = inputs(text(samples), text("spot.obj"), row({5}));
        if (c.flag)
            in.arrays.push_back(c.flag());
        const hostless::CallResult result = host_fixtures::call(in);
        ASSERT_FALSE(result.failed) << result.error;
        EXPECT_TRUE(std::filesystem::exists("boundary_inhibited_in_red.off"));
        EXPECT_EQ(std::filesystem::exists("spot.obj_isolated_vertices.off"), c.written);
        EXPECT_EQ(std::filesystem::exists("spot.obj_salient_vertices.off"), c.written);
    }
}

TEST(MexEntry, ParameterVectorIsToldApartByItsColumnCount)
{
    struct Case {
        const char* what;
        size_t rows;
        size_t columns;
        std::vector<double> values;
        double salient;        // vertices flagged
        double epsilon_ratio;  // printed epsilon over the default one
    };
    // 30.9 is cut to 30 salient vertices. With four values the count is the last one, 12, and a
    // first value of 0.006 prints twice the default epsilon. The 7 by 1 array has one column, so
    // 7.5 gives 7 and the other six are ignored.
    const Case cases[] = {
        {"one value, truncated", 1, 1, {30.9}, 30, 1.0},
        {"four values", 1, 4, {0.006, 0.75, 0.05, 12}, 12, 2.0},
        {"seven-by-one column: its first value only", 7, 1, {7.5, 0.6, 0.04, 30, 0.3, 0.05, 4}, 7, 1.0},
    };
    fixtures::ScopedTempDir directory;
    // The single value sets the number of salient vertices and leaves epsilon at its default, so
    // this call gives the divisor.
    const auto defaults = inputs(text(samples), text("bunny.off"), row({50}));
    const double default_epsilon = printed_epsilon(host_fixtures::call(defaults).console);
    // Also catches a console without the label, for which printed_epsilon returns 0.
    ASSERT_GT(default_epsilon, 0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto in = inputs(text(samples), text("bunny.off"), matrix(c.rows, c.columns, c.values));
        const hostless::CallResult result = host_fixtures::call(in);
        ASSERT_FALSE(result.failed) << result.error;
        EXPECT_EQ(sum(hostless::values(result.outputs[5].get())), c.salient);
        EXPECT_NEAR(printed_epsilon(result.console) / default_epsilon, c.epsilon_ratio, 1e-5);
    }
}
