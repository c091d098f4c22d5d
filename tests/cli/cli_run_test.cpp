/*
 * Runs the command line tool as a child process through the shell and checks its exit status, its
 * two streams and the files it leaves. The fixture makes a folder `run` for each test and starts
 * the tool there; the helpers quote sample paths, read results back, split the CSV and build small
 * meshes. A typical test calls moraquin(), asserts the status and compares text with stored
 * reference files, with another run or with a literal message. Runs of one test share the folder
 * and the two capture files, so the order of the runs matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "fixtures.h"
#include "output/result_files.h"
#include "run_fixtures.h"

using namespace moraquin;

// The command line run as a separate process, the way a user runs it.

namespace {

namespace fs = std::filesystem;

// What one run left behind. A status of -1 means that no exit code was obtained; the tests expect
// 0, 1 or 2, so it matches none of them.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Splits at newlines without keeping them. The newline that ends the text starts no further line,
// so "a\nb\n" gives two lines and empty text gives none.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A temporary directory whose subfolder `run` is the working directory of each run; the
// captured streams live beside it, so `run` holds only what the command line wrote.
class CommandLineRun : public ::testing::Test {
protected:
    // The folder has to exist before the test body, as the command of moraquin() enters it first
    // and starts the tool only if that succeeds.
    void SetUp() override { fs::create_directory("run"); }

    // The arguments are pasted into a shell command as they stand, so a path with spaces needs its
    // own quotes (sample() adds them) and '' passes an empty value. The call waits for the tool to
    // end and overwrites the streams captured from the run before.
    Finished moraquin(const std::string& arguments)
    {
        // The cd takes place in the child shell, so the test's own working directory stays put and
        // ../stdout.txt lands beside `run`. Input from /dev/null ends at once, so a run cannot
        // wait for a terminal.
        const std::string command = "cd run && '" + std::string(MORAQUIN_CLI_PATH) + "' " + arguments +
                                    " > ../stdout.txt 2> ../stderr.txt < /dev/null";
        const int raw = std::system(command.c_str());
        Finished run;
        // std::system returns a wait status, not the exit code; the macros take the code out of
        // it, and a shell ended by a signal gives -1.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = fixtures::read_file("stdout.txt");
        run.err = fixtures::read_file("stderr.txt");
        return run;
    }

    // Names of the entries directly inside, folders included but not their contents.
    // directory_iterator gives no fixed order; the set does, so two listings can be compared.
    static std::set<std::string> files_in(const fs::path& directory)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Quoted for the shell; a test that opens the sample itself or expects its path in a message
    // takes fixtures::sample_path instead.
    static std::string sample(const std::string& name) { return "'" + fixtures::sample_path(name) + "'"; }
    static std::string run_file(const std::string& name) { return fixtures::read_file("run/" + name); }
    static std::string expected(const std::string& run, const std::string& file)
    {
        return fixtures::read_file(fixtures::test_data_path("expected/" + run + "/" + file));
    }

    // A member of the fixture, so it is constructed before SetUp creates `run` and destroyed after
    // the test body.
    fixtures::ScopedTempDir dir_;
};

// A CSV of the command line split into the columns of the reference runs' results.csv and its
// last column, the boundary zone flag.
struct SplitCsv {
    // Each line is given its newline back, so the text can be compared with a whole results.csv.
    std::string without_boundary;
    // One entry per vertex row, without the header: 1 or 0 as in the CSV, and -1 for any other
    // text, which equals no entry of a zone.
    std::vector<int> boundary;
};

// Cuts each line at its last comma: the row 7,0.5,1 leaves 7,0.5 and the flag 1. A line without a
// comma fails the test and ends the split there. The checks are EXPECT because gtest's ASSERT
// cannot be used in a function that returns a value.
SplitCsv split_boundary_column(const std::string& csv)
{
    SplitCsv split;
    const std::vector<std::string> lines = lines_of(csv);
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t comma = lines[i].rfind(',');
        EXPECT_NE(comma, std::string::npos) << "line " << i + 1;
        if (comma == std::string::npos)
            return split;
        split.without_boundary += lines[i].substr(0, comma) + "\n";
        const std::string flag = lines[i].substr(comma + 1);
        if (i == 0)
            EXPECT_EQ(flag, "boundary");
        else
            split.boundary.push_back(flag == "1" ? 1 : flag == "0" ? 0 : -1);
    }
    return split;
}

// The zone of a boundary file: the vertices it paints red.
std::vector<int> zone_of_boundary_file(const std::string& path)
{
    const fixtures::ColouredOff off = fixtures::read_coloured_off(path);
    EXPECT_TRUE(off.valid) << path;
    std::vector<int> zone;
    // The match is on the exact colour (200, 0, 0); a vertex of another shade counts as outside
    // the zone.
    for (const auto& colour : off.colours)
        zone.push_back(colour == std::array<int, 3>{200, 0, 0} ? 1 : 0);
    return zone;
}

// A bumpy surface of 4 x 4 unwelded square patches of 8 x 8 vertices: every vertex lies within a
// few edge lengths of a patch seam, as on meshes whose patches were never welded.
void write_unwelded_patches(const std::string& path)
{
    // The 16 patches give 16 x 64 = 1024 points and 16 x 2 x 49 = 1568 triangles.
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int, 3>> triangles;
    const int patches = 4, side = 8;
    for (int py = 0; py < patches; ++py)
        for (int px = 0; px < patches; ++px) {
            // Each patch numbers its vertices from its own base, so no triangle joins two patches
            // even where their vertices coincide.
            const int base = static_cast<int>(points.size());
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    // Patches are side - 1 = 7 apart, so the last column of one lies on the first
                    // column of the next: x = 7 in patch 0 and x = 0 in patch 1 both give 7. The
                    // whole surface spans 0 to 28 in each direction.
                    const float gx = static_cast<float>(px * (side - 1) + x);
                    const float gy = static_cast<float>(py * (side - 1) + y);
                    // The height depends on the position alone, so the copies of a seam vertex
                    // agree in z as well and are exact duplicates for --weld.
                    float height = 0.0f;
                    for (const auto& [bx, by] : {std::pair<float, float>{7, 8}, {20, 19}, {14, 14}})
                        height += 3.0f / (1.0f + 0.2f * ((gx - bx) * (gx - bx) + (gy - by) * (gy - by)));
                    points.push_back({gx, gy, height});
                }
            for (int y = 0; y + 1 < side; ++y)
                for (int x = 0; x + 1 < side; ++x) {
                    const int a = base + y * side + x;
                    triangles.push_back({a, a + 1, a + side + 1});
                    triangles.push_back({a, a + side + 1, a + side});
                }
        }
    fixtures::write_off(path, points, triangles);
}

// A planar 24 x 20 grid of unit spacing with a bump at (bump_x, bump_y), its coordinates written
// with a fixed number of digits: moving the bump changes the file's content but not its size.
void write_bump_grid(const std::string& path, float bump_x, float bump_y)
{
    const int nx = 24, ny = 20;
    // 480 vertices and 2 x 23 x 19 = 874 faces.
    std::string text = "OFF\n" + std::to_string(nx * ny) + " " + std::to_string(2 * (nx - 1) * (ny - 1)) + " 0\n";
    char line[96];
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            const float dx = static_cast<float>(x) - bump_x, dy = static_cast<float>(y) - bump_y;
            // Each field keeps its width: x and y stay below 100, and the height lies above 0 and
            // is at most 4, so it has one digit before the point wherever the bump is.
            std::snprintf(line, sizeof line, "%02d.0 %02d.0 %.6f\n", x, y, 4.0f / (1.0f + 0.05f * (dx * dx + dy * dy)));
            text += line;
        }
    for (int y = 0; y + 1 < ny; ++y)
        for (int x = 0; x + 1 < nx; ++x) {
            // The largest index is 479, so three digits hold each one.
            const int a = y * nx + x;
            std::snprintf(line, sizeof line, "3 %03d %03d %03d\n3 %03d %03d %03d\n", a, a + 1, a + nx + 1, a,
                          a + nx + 1, a + nx);
            text += line;
        }
    fixtures::write_file(path, text);
}

// The short result: "salient vertices: N", then one line per salient vertex.
size_t summary_count(const std::string& out)
{
    // The label is 18 characters long, so the number begins at at + 18, and stoul stops at the end
    // of the line. A missing label gives 0 just as a count of 0 does, so callers should ask for a
    // positive count.
    const size_t at = out.find("salient vertices: ");
    return at == std::string::npos ? 0 : std::stoul(out.substr(at + 18));
}

}  // namespace

TEST_F(CommandLineRun, BunnyResultsAndConsoleEqualTheReferenceRun)
{
    const Finished run = moraquin("-v --save boundary --csv bunny.csv " + sample("bunny.off"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "moraquin: wrote bunny_boundary.off\nmoraquin: wrote bunny.csv\n");
    const SplitCsv split = split_boundary_column(run_file("bunny.csv"));
    EXPECT_EQ(split.without_boundary, expected("bunny", "results.csv"));
    // Two outputs of the same run have to agree on the zone: the flags in the CSV and the vertices
    // painted in the mesh file.
    EXPECT_EQ(split.boundary, zone_of_boundary_file("run/bunny_boundary.off"));
    const std::string csv = split.without_boundary;

    // The detector's messages unchanged, then the short result.
    const std::string reference_console = expected("bunny", "console.txt");
    const std::string console = run_fixtures::mask_console(run.out, fixtures::sample_path("bunny.off"));
    // Has to stop the test on a mismatch: the substr below would throw if the console were shorter
    // than the reference.
    ASSERT_EQ(console.substr(0, reference_console.size()), reference_console);
    const std::vector<std::string> summary = lines_of(console.substr(reference_console.size()));

    // Salient rows of the CSV in selection order, as "index saliency x y z".
    struct Row {
        int index;
        double saliency;
        std::string line;
    };
    std::vector<Row> salient;
    // The header needs no special case, as its twelfth field is a column name and not "1".
    // Saliency and coordinates are kept as the CSV's own text, so the summary has to print the
    // same digits.
    for (const std::string& line : lines_of(csv)) {
        std::vector<std::string> fields;
        std::stringstream items(line);
        for (std::string field; std::getline(items, field, ',');)
            fields.push_back(field);
        if (fields.size() == 12 && fields[11] == "1")
            salient.push_back({std::stoi(fields[0]), std::stod(fields[10]),
                               fields[0] + " " + fields[10] + " " + fields[1] + " " + fields[2] + " " + fields[3]});
    }
    // Rows arrive by ascending index and the sort is stable, so equal saliencies keep the lower
    // index first, which is the tie rule of the selection.
    std::stable_sort(salient.begin(), salient.end(),
                     [](const Row& a, const Row& b) { return a.saliency > b.saliency; });
    ASSERT_EQ(salient.size(), 50u);
    // One line for the count and one per salient vertex, 51 in all. Asserted because the loop
    // below indexes into summary.
    ASSERT_EQ(summary.size(), salient.size() + 1);
    EXPECT_EQ(summary[0], "salient vertices: 50");
    for (size_t i = 0; i < salient.size(); ++i)
        EXPECT_EQ(summary[i + 1], salient[i].line);
}

TEST_F(CommandLineRun, ParameterVectorsReproduceTheReferenceRuns)
{
    struct Case {
        std::string arguments;
        std::string reference;
    };
    // The short form with one value and the full form with seven. Both cases write out.csv, so
    // each result is read before the next run replaces it.
    const Case cases[] = {
        {"-p 20 --csv out.csv " + sample("spot.obj"), "spot_params1"},
        {"--params 0.004,0.6,0.04,30,0.3,0.05,4 --csv out.csv " + sample("camelhead.off"), "camelhead_params7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const Finished run = moraquin(c.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(split_boundary_column(run_file("out.csv")).without_boundary, expected(c.reference, "results.csv"));
    }
}

TEST_F(CommandLineRun, BoundaryFileAndColumnAreTheZoneOfTheReferenceRun)
{
    const Finished run = moraquin("--save boundary -q --csv out.csv " + sample("camelhead.off"));
    ASSERT_EQ(run.status, 0) << run.err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole mesh files.
    EXPECT_TRUE(run_file("camelhead_boundary.off") == expected("camelhead", "boundary_inhibited_in_red.off"));
    const SplitCsv split = split_boundary_column(run_file("out.csv"));
    EXPECT_EQ(split.without_boundary, expected("camelhead", "results.csv"));
    EXPECT_EQ(split.boundary, zone_of_boundary_file("run/camelhead_boundary.off"));
    // Two empty zones would also pass the comparison above; this makes sure that the sample has
    // one.
    EXPECT_GT(std::count(split.boundary.begin(), split.boundary.end(), 1), 0);
}

// With the 1- or 4-value forms the zone reaches 7 median edge lengths from every boundary: on a
// mesh of unwelded patches it holds every vertex, and nothing is selected.
TEST_F(CommandLineRun, BoundaryZoneThatTakesTheStrongestCandidatesIsExplained)
{
    // In a patch of 8 x 8 vertices the innermost ones are 3 steps from the rim, well within 7
    // median edge lengths, so the zone takes all 1024 vertices.
    write_unwelded_patches("run/patches.off");
    const std::string zone_note =
        "moraquin: patches.off: the boundary zone (within 7 median edge lengths of a boundary) holds 1024 of 1024 "
        "vertices (100.0 %) and 20 of the 20 strongest candidates, which cannot be selected; a boundary radius factor "
        "of 0 (no zone) keeps them\n";
    // Each axis has 4 x 8 = 32 vertex columns, 6 of them on the three seams. A vertex has its
    // position to itself when neither its column nor its row is on a seam, so 32 x 32 - 26 x 26 =
    // 348 share theirs.
    const std::string seam_note =
        "moraquin: patches.off: 348 boundary vertices share their position with another vertex: the detector takes "
        "seams of unshared vertices for boundaries, and the boundary zone spreads along them; welding (--weld, "
        "weld=True, MoraquinMesh's weld input) merges such vertices first\n";

    const Finished emptied = moraquin("-p 20 --save boundary --csv out.csv --ply out.ply patches.off");
    ASSERT_EQ(emptied.status, 0) << emptied.err;
    EXPECT_EQ(emptied.out, "salient vertices: 0\n");
    // The whole stream is compared, which fixes the order too: the seam warning, the zone warning,
    // then one line per file.
    EXPECT_EQ(emptied.err,
              seam_note + zone_note +
                  "moraquin: wrote patches_boundary.off\nmoraquin: wrote out.csv\nmoraquin: wrote out.ply\n");
    const SplitCsv split = split_boundary_column(run_file("out.csv"));
    EXPECT_EQ(split.boundary, std::vector<int>(1024, 1));
    EXPECT_EQ(split.boundary, zone_of_boundary_file("run/patches_boundary.off"));
    TriMesh ply;
    // OpenMesh loads properties beyond its standard ones on request; without Custom the lookup of
    // "boundary" below would fail.
    OpenMesh::IO::Options custom = OpenMesh::IO::Options::Custom;
    ASSERT_TRUE(OpenMesh::IO::read_mesh(ply, "run/out.ply", custom));
    OpenMesh::VPropHandleT<unsigned char> boundary;
    ASSERT_TRUE(ply.get_property_handle(boundary, "boundary"));
    for (auto vertex : ply.vertices())
        EXPECT_EQ(ply.property(boundary, vertex), 1) << vertex.idx();

    struct Case {
        std::string arguments;
        size_t salient;
    };
    // Three ways to a factor of 0: the option with the default parameters, the option beside a
    // four-value vector, and the last value of the full vector. Each run then reaches the limit of
    // 20 selections.
    const Case kept[] = {
        {"-p 20 --boundary-factor 0", 20},
        {"--boundary-factor 0 --params 0.003,0.75,0.05,20", 20},
        {"-p 0.003,0.75,0.05,20,0.2,0.07,0", 20},
    };
    for (const Case& c : kept) {
        SCOPED_TRACE(c.arguments);
        const Finished run = moraquin(c.arguments + " --csv out.csv patches.off");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(summary_count(run.out), c.salient);
        // The seam warning above contains the words "boundary zone" itself, so this also requires
        // it to be worded without them when there is no zone. The next line checks that the
        // warning is still given.
        EXPECT_EQ(run.err.find("boundary zone"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("348 boundary vertices share their position"), std::string::npos) << run.err;
        EXPECT_EQ(split_boundary_column(run_file("out.csv")).boundary, std::vector<int>(1024, 0));
    }
    // Quiet leaves out the progress and the files written, not the warning.
    const Finished quiet = moraquin("-q -p 20 patches.off");
    EXPECT_EQ(quiet.out, "salient vertices: 0\n");
    EXPECT_EQ(quiet.err, seam_note + zone_note);
}

// --weld joins the patches into one 29 x 29 grid: the CSV is the welded mesh's, the zone keeps to
// the outer border and the bumps inside it can be selected.
TEST_F(CommandLineRun, WeldJoinsUnweldedPatchesBeforeTheDetection)
{
    write_unwelded_patches("run/patches.off");
    const Finished welded = moraquin("--weld -p 20 --csv out.csv patches.off");
    ASSERT_EQ(welded.status, 0) << welded.err;
    EXPECT_GT(summary_count(welded.out), 0u);
    // rfind with position 0 can match at the start alone, so this tests a prefix. The numbers
    // follow from the grid: 1024 - 29 x 29 = 183 vertices merged, and 2 x 28 x 28 = 1568 faces, as
    // many as before.
    EXPECT_EQ(welded.err.rfind("moraquin: patches.off: welded: 183 vertices merged into an earlier one at the same "
                               "position, 0 faces left with a repeated corner dropped; the results are those of the "
                               "welded mesh (841 vertices, 1568 faces)\n",
                               0),
              0u)
        << welded.err;
    // Once the copies are merged no vertex shares a position, so the seam warning has to be gone.
    EXPECT_EQ(welded.err.find("share their position"), std::string::npos) << welded.err;
    const std::vector<int> zone = split_boundary_column(run_file("out.csv")).boundary;
    ASSERT_EQ(zone.size(), 841u);
    // Within 7 median edge lengths (a little over 1 each on the bumps) of the outer border: at
    // least the band of 7 rows and columns, and not the middle of the grid.
    const auto in_zone = std::count(zone.begin(), zone.end(), 1);
    // Rows and columns 7 to 21 form the middle 15 x 15, so the band around it holds 841 - 225 =
    // 616 vertices.
    EXPECT_GE(in_zone, 841 - 15 * 15);
    // Fewer than 760 in the zone means that more than 81 vertices, the size of a 9 x 9 middle,
    // stay outside it.
    EXPECT_LT(in_zone, 841 - 9 * 9);
}

TEST_F(CommandLineRun, OneFourAndSevenValuesAgreeWhereTheyMeanTheSame)
{
    // The longer forms spell out what the shorter ones leave to the defaults, so this test also
    // pins the default values: changing one of them breaks the equality.
    const std::string vectors[] = {"50", "0.003,0.75,0.05,50", "0.003,0.75,0.05,50,0.2,0.07,7"};
    std::string first;
    for (const std::string& vector : vectors) {
        SCOPED_TRACE(vector);
        const Finished run = moraquin("-p " + vector + " --csv out.csv " + sample("bunny.off"));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string csv = fixtures::read_file("run/out.csv");
        // The first vector sets the measure and is then compared with itself; the two after it are
        // the real checks. The whole CSV counts, boundary column included.
        if (first.empty())
            first = csv;
        EXPECT_EQ(csv, first);
    }
}

TEST_F(CommandLineRun, ThreadCountDoesNotChangeResults)
{
    // Each count is held against the stored reference and not against the other, so an error
    // common to both would show as well.
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        const Finished run = moraquin(std::string("--threads ") + threads + " --csv out.csv " + sample("bunny.off"));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(split_boundary_column(run_file("out.csv")).without_boundary, expected("bunny", "results.csv"));
    }
}

TEST_F(CommandLineRun, FailuresAreOneLineWithTheirExitStatusAndNothingComputed)
{
    // Inputs for the cases below: a file that is neither a mesh nor a folder, a mesh with words in
    // place of its counts, and a folder given where a file is expected.
    fixtures::write_file("run/plain.txt", "not a directory\n");
    fixtures::write_file("run/bad.off", "OFF\nthree two one\n");
    fs::create_directory("run/folder");
    struct Case {
        std::string arguments;
        int status;
        std::string named;
    };
    // Each case has the arguments, the exit status (2 for usage, 1 for a mesh or a place that
    // fails) and a piece of text the message has to contain. The quotes in the third case pass an
    // empty value, which differs from passing none. "inf" can be parsed as a floating-point
    // number, yet it has to be refused.
    const Case cases[] = {
        // Usage errors.
        {"-p 1,2 " + sample("bunny.off"), 2, "got 2"},
        {"-p 1,2,3,4,5,6,7,8 " + sample("bunny.off"), 2, "got 8"},
        {"-p '' " + sample("bunny.off"), 2, "--params"},
        {"-p 0.003,x,0.05,50 " + sample("bunny.off"), 2, "'x'"},
        {"-p inf " + sample("bunny.off"), 2, "(inf)"},
        {"--threads -2 " + sample("bunny.off"), 2, "'-2'"},
        {"--frobnicate " + sample("bunny.off"), 2, "--frobnicate"},
        {"", 2, "MESH"},
        // Meshes that cannot be read.
        {"missing.off", 1, "missing.off"},
        {"folder", 1, "folder"},
        {"bad.off", 1, "bad.off"},
        {"plain.txt", 1, "plain.txt"},
        // Output places that cannot be written, found before the computation.
        {"-o nowhere " + sample("bunny.off"), 1, "nowhere"},
        {"-o plain.txt " + sample("bunny.off"), 1, "plain.txt"},
        {"-o /proc " + sample("bunny.off"), 1, "/proc"},
        {"--csv nowhere/out.csv " + sample("bunny.off"), 1, "nowhere/out.csv"},
        {"--csv folder " + sample("bunny.off"), 1, "folder"},
        {"--ply /proc/out.ply " + sample("bunny.off"), 1, "/proc/out.ply"},
    };
    // Listed after the inputs are made, so a file that a failing run leaves behind shows up as a
    // difference.
    const std::set<std::string> before = files_in("run");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Finished run = moraquin(c.arguments);
        EXPECT_EQ(run.status, c.status);
        const std::vector<std::string> lines = lines_of(run.err);
        // Asserted because lines[0] is read below; it also keeps a failure from spreading over
        // several lines.
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("moraquin: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
        // A finished detection would have printed its "salient vertices:" line here.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(files_in("run"), before);
    }
}

TEST_F(CommandLineRun, FileThatFailsAfterTheComputationExitsOne)
{
    // On Linux /dev/full can be opened but refuses what is written to it, so this error comes up
    // while writing and not when the output places are checked beforehand.
    const Finished run = moraquin("-q --csv /dev/full " + sample("bunny.off"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "moraquin: cannot write '/dev/full': No space left on device\n");
    // The detection itself had finished, so its result is still printed although the exit status
    // is 1.
    EXPECT_NE(run.out.find("salient vertices: 50"), std::string::npos);

    // Results that cannot reach standard output are a failure, not a success with nothing shown.
    for (const char* arguments : {"-q ", "-q --csv - "}) {
        SCOPED_TRACE(arguments);
        // Built by hand because moraquin() sends standard output to a file, and here /dev/full has
        // to receive it: the result lines in the first case, the CSV in the second.
        const std::string command = "cd run && '" + std::string(MORAQUIN_CLI_PATH) + "' " + arguments +
                                    sample("bunny.off") + " > /dev/full 2> ../stderr.txt";
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
        EXPECT_NE(fixtures::read_file("stderr.txt").find("standard output"), std::string::npos);
    }
}

TEST_F(CommandLineRun, CacheWrittenOnceServesTheNextRunFromTheOutputDirectory)
{
    fs::create_directory("run/out");
    // A --csv path is relative to the working directory and not to the -o folder, hence first.csv
    // in `run` and the other five files in `run/out`.
    const Finished first = moraquin("-d --write-cache -o out --csv first.csv " + sample("bunny.off"));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(files_in("run/out"),
              (std::set<std::string>{"bunny_boundary.off", "bunny.off_isolated_vertices.off",
                                     "bunny.off_salient_vertices.off", "bunny.off_partial_results_0.vnb",
                                     "bunny.off_partial_results_0.vnb.key"}));
    EXPECT_EQ(files_in("run"), (std::set<std::string>{"out", "first.csv"}));
    // The cache is compared byte for byte with the reference records, so a change to its layout
    // shows here.
    EXPECT_EQ(fixtures::read_file("run/out/bunny.off_partial_results_0.vnb"), expected("bunny", "records.vnb"));
    // One line per file written, in the order they are written.
    EXPECT_EQ(first.err,
              "moraquin: wrote out/bunny_boundary.off\nmoraquin: wrote out/bunny.off_isolated_vertices.off\n"
              "moraquin: wrote out/bunny.off_salient_vertices.off\n"
              "moraquin: wrote out/bunny.off_partial_results_0.vnb\n"
              "moraquin: wrote out/bunny.off_partial_results_0.vnb.key\nmoraquin: wrote first.csv\n");

    // The folder is given with a trailing slash this time; the messages below still have to show
    // the path with a single one.
    const Finished second = moraquin("-v --output-dir out/ --csv second.csv " + sample("bunny.off"));
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out.find("finito il"), std::string::npos);
    const std::string reading = "reading VertexNeighbourVector . . out/bunny.off_partial_results_0.vnb\n";
    // The line has to occur twice. The second search starts one character after the first hit, so
    // it cannot find the same occurrence again.
    const size_t once = second.out.find(reading);
    ASSERT_NE(once, std::string::npos);
    EXPECT_NE(second.out.find(reading, once + 1), std::string::npos);
    EXPECT_EQ(lines_of(second.err).at(0), "moraquin: " + fixtures::sample_path("bunny.off") +
                                              ": records read from cache out/bunny.off_partial_results_0.vnb "
                                              "(its key fits the mesh)");
    // Records read from the cache have to give the same CSV as the records just computed.
    EXPECT_EQ(fixtures::read_file("run/second.csv"), fixtures::read_file("run/first.csv"));
}

// A cache is found by the mesh file's name alone: once the vertices of that file move, its records
// are another mesh's. Its key tells, and the records are computed again.
TEST_F(CommandLineRun, StaleCacheIsNotReadAndTheResultsAreThoseOfTheMovedMesh)
{
    fs::create_directories("run/first");
    fs::create_directories("run/moved");
    // The same vertex count, file name and file size; the bump has moved.
    write_bump_grid("run/first/grid.off", 8.0f, 7.0f);
    write_bump_grid("run/moved/grid.off", 15.0f, 11.0f);
    // The premise of the test: if the sizes differed, size alone would tell the files apart and
    // the message "same size, other content" would not be reached.
    ASSERT_EQ(fs::file_size("run/first/grid.off"), fs::file_size("run/moved/grid.off"));
    fs::create_directory("run/out");
    fs::create_directory("run/fresh");

    // Leaves the first mesh's records in `out` under the name that the moved mesh will look for.
    ASSERT_EQ(moraquin("-q --write-cache -o out first/grid.off").status, 0);
    // Sets the measure: `fresh` holds no cache, so this run computes the records of the moved
    // mesh.
    const Finished fresh = moraquin("-q -o fresh --csv fresh.csv moved/grid.off");
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const Finished stale = moraquin("-o out --csv stale.csv moved/grid.off");
    ASSERT_EQ(stale.status, 0) << stale.err;
    EXPECT_EQ(run_file("stale.csv"), run_file("fresh.csv"));
    // -q does not change standard output, so the quiet run can serve as the measure for this one.
    EXPECT_EQ(stale.out, fresh.out);
    EXPECT_EQ(lines_of(stale.err).at(0),
              "moraquin: moved/grid.off: cache out/grid.off_partial_results_0.vnb not read: the mesh file is not the "
              "one it was computed from (same size, other content); the records were computed afresh");

    // Written again, the cache serves the moved mesh.
    ASSERT_EQ(moraquin("-q --write-cache -o out moved/grid.off").status, 0);
    const Finished replaced = moraquin("-o out --csv replaced.csv moved/grid.off");
    EXPECT_EQ(run_file("replaced.csv"), run_file("fresh.csv"));
    // Equal results could also come from a new computation; the message shows that the cache was
    // used.
    EXPECT_NE(replaced.err.find("records read from cache"), std::string::npos) << replaced.err;

    // Without its key (written by the MATLAB module or another tool) a cache is read as it
    // always was, and the run says that it could not be checked.
    ASSERT_EQ(moraquin("-q --write-cache -o out first/grid.off").status, 0);
    // `out` now holds the records of the first mesh again, and without the key the run cannot
    // tell.
    fs::remove("run/out/grid.off_partial_results_0.vnb.key");
    const Finished unchecked = moraquin("-o out --csv unchecked.csv moved/grid.off");
    ASSERT_EQ(unchecked.status, 0) << unchecked.err;
    // The difference is wanted here: results other than the moved mesh's show that the old records
    // really were read.
    EXPECT_NE(run_file("unchecked.csv"), run_file("fresh.csv"));
    EXPECT_EQ(lines_of(unchecked.err).at(0),
              "moraquin: moved/grid.off: cache out/grid.off_partial_results_0.vnb read without a check: it has no "
              "key file, so nothing shows that it was computed from this mesh and epsilon factor");
}

TEST_F(CommandLineRun, QuietPrintsExactlyTheResultLines)
{
    const Finished quiet = moraquin("-q --csv out.csv " + sample("bunny.off"));
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const Result result = [&] {
        // The summary of the results in the CSV, as print_salient_summary gives it: the salient
        // vertices by descending saliency, ties to the lower index.
        Result read;
        const std::vector<std::string> rows = lines_of(run_file("out.csv"));
        // Row 0 is the header, so row i belongs to vertex i - 1.
        for (size_t i = 1; i < rows.size(); ++i) {
            std::vector<std::string> fields;
            std::stringstream items(rows[i]);
            for (std::string field; std::getline(items, field, ',');)
                fields.push_back(field);
            // The points are stored flat, three floats per vertex, so vertex 2 starts at index 6.
            for (int axis = 0; axis < 3; ++axis)
                read.points.push_back(std::stof(fields[1 + axis]));
            read.saliency.push_back(std::stof(fields[10]));
            if (fields[11] == "1")
                read.salient_order.push_back(static_cast<int32_t>(i - 1));
        }
        // The indices were added in ascending order, so the sort has to be stable to keep the
        // lower index first among equals.
        std::stable_sort(read.salient_order.begin(), read.salient_order.end(),
                         [&](int32_t a, int32_t b) { return read.saliency[a] > read.saliency[b]; });
        return read;
    }();
    std::ostringstream summary;
    // The expected text comes from the library's own printing, so this test checks what reaches
    // the stream and not how a line is formatted.
    print_salient_summary(result, summary);
    EXPECT_EQ(quiet.out, summary.str());

    // Without -q the same results on standard output; the notes go to standard error.
    const Finished plain = moraquin("--csv out.csv " + sample("bunny.off"));
    EXPECT_EQ(plain.out, quiet.out);
    EXPECT_EQ(plain.err, "moraquin: wrote out.csv\n");
}

TEST_F(CommandLineRun, CsvToStandardOutputIsTheCsvAlone)
{
    // Its standard output, the short result, is also the text expected on standard error at the
    // end of the test.
    const Finished to_file = moraquin("-q --csv out.csv " + sample("spot.obj"));
    const Finished to_output = moraquin("-q --csv - " + sample("spot.obj"));
    ASSERT_EQ(to_output.status, 0) << to_output.err;
    EXPECT_EQ(to_output.out, run_file("out.csv"));
    EXPECT_EQ(to_output.err, "");
    // Not quiet, the result lines and notes go to standard error.
    const Finished noted = moraquin("--csv - " + sample("spot.obj"));
    EXPECT_EQ(noted.out, run_file("out.csv"));
    // No file was written, so there is no "wrote" line and the result lines stand alone.
    EXPECT_EQ(noted.err, to_file.out);
}

// A disk that fills partway through a file: the file is not reported written, nothing partial is
// left, an older file of that name stays. On a small tmpfs in a mount namespace of its own where
// the system allows one.
TEST_F(CommandLineRun, FullFileSystemLeavesNoPartialFileAndKeepsTheOldOne)
{
    fs::create_directory("run/small");
    // Absolute because the script uses the path both before and after its cd.
    const std::string small = fs::absolute("run/small").string();
    // Tries the mount in a namespace that ends with its shell, so nothing stays mounted for the
    // real run. This tells a system that forbids the mount from a tool that fails.
    const std::string probe = "unshare -m sh -c \"mount -t tmpfs -o size=64k tmpfs '" + small + "'\" 2> /dev/null";
    if (std::system(probe.c_str()) != 0)
        GTEST_SKIP() << "this system refuses a mount namespace with a tmpfs (an unprivileged container?)";
    // The script stands in double quotes for the outer shell, so the dollar of $? is escaped and
    // left for the inner shell to expand after the run. The kept file and the listing are taken
    // inside the namespace, as the tmpfs is gone once it ends. The semicolons let these steps run
    // although the tool fails.
    const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + small + "' && echo old > '" + small +
                               "/out.csv' && cd run && '" + std::string(MORAQUIN_CLI_PATH) + "' -q --csv '" + small +
                               "/out.csv' --ply '" + small + "/out.ply' " + sample("bunny.off") +
                               " > ../stdout.txt 2> ../stderr.txt; echo \\$? > ../status.txt; cat '" + small +
                               "/out.csv' > ../kept.txt; ls -a '" + small + "' > ../listing.txt";
    // This is the status of the final ls; the tool's own is in status.txt.
    ASSERT_EQ(std::system(("unshare -m sh -c \"" + script + "\"").c_str()), 0);
    EXPECT_EQ(fixtures::read_file("status.txt"), "1\n");
    EXPECT_EQ(fixtures::read_file("kept.txt"), "old\n");
    // ls -a shows hidden names too, so a temporary file left behind would appear in the listing.
    EXPECT_EQ(fixtures::read_file("listing.txt"), ".\n..\nout.csv\n");
    const std::string err = fixtures::read_file("stderr.txt");
    EXPECT_NE(err.find("cannot write '" + small + "/out.ply': No space left on device"), std::string::npos) << err;
    EXPECT_NE(err.find("cannot write '" + small + "/out.csv': No space left on device"), std::string::npos) << err;
    EXPECT_EQ(err.find("wrote"), std::string::npos) << err;
}

// A run that only prints writes nothing, and needs no folder it may write to.
TEST_F(CommandLineRun, RunThatOnlyPrintsWritesNothingEvenInAReadOnlyFolder)
{
    fs::create_directory("run/read-only");
    // Without write permission the shell can enter the folder but not create a file in it. These
    // bits do not hold back root; the empty listing at the end still counts then.
    fs::permissions("run/read-only", fs::perms::owner_read | fs::perms::owner_exec);
    // The tool starts one level deeper than in moraquin(), so the streams are sent two levels up.
    const std::string command = "cd run/read-only && '" + std::string(MORAQUIN_CLI_PATH) + "' --csv - " +
                                sample("bunny.off") + " > ../../stdout.txt 2> ../../stderr.txt";
    const int raw = std::system(command.c_str());
    // Restored straight after the run, so the folder is writable again whatever the checks find.
    fs::permissions("run/read-only", fs::perms::owner_all);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << fixtures::read_file("stderr.txt");
    EXPECT_EQ(split_boundary_column(fixtures::read_file("stdout.txt")).without_boundary,
              expected("bunny", "results.csv"));
    EXPECT_TRUE(files_in("run/read-only").empty());
}

TEST_F(CommandLineRun, JsonToStandardOutputIsTheSummaryAlone)
{
    // The JSON comparison is made only in a build that has the viewer pages.
    if (!viewer_pages_available())
        GTEST_SKIP() << "this build has no viewer";
    ASSERT_EQ(moraquin("-q --json out.json " + sample("spot.obj")).status, 0);
    const Finished to_output = moraquin("-q --json - " + sample("spot.obj"));
    ASSERT_EQ(to_output.status, 0) << to_output.err;
    EXPECT_EQ(to_output.out, run_file("out.json"));
    // A dash stands for standard output and must not be taken for a file name.
    EXPECT_FALSE(fs::exists("run/-"));
    const Finished both = moraquin("--json - --csv - " + sample("spot.obj"));
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("standard output would take both"), std::string::npos) << both.err;
}

// Files the run reads are never its outputs: the cache it reads included.
TEST_F(CommandLineRun, OutputNamingTheCacheItReadsIsRefused)
{
    fs::create_directory("run/out");
    // Fills the cache that the next run finds through the same -o folder, which makes that file
    // one of its inputs.
    ASSERT_EQ(moraquin("-q --write-cache -o out " + sample("bunny.off")).status, 0);
    // Kept to show that the refused run leaves every byte of the cache as it was.
    const std::string cache = fixtures::read_file("run/out/bunny.off_partial_results_0.vnb");
    const Finished run = moraquin("-q -o out --csv out/bunny.off_partial_results_0.vnb " + sample("bunny.off"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("the neighbourhood cache this run reads"), std::string::npos) << run.err;
    EXPECT_EQ(fixtures::read_file("run/out/bunny.off_partial_results_0.vnb"), cache);
}

TEST_F(CommandLineRun, ThreadCountThatIsNoNumberIsNoted)
{
    // The variable is set for this one command in the child shell, so neither the test process nor
    // a later run sees it. The run has to go on and succeed, with the note printed in spite of -q.
    const std::string command = "cd run && MORAQUIN_THREADS=abc '" + std::string(MORAQUIN_CLI_PATH) + "' -q " +
                                sample("bunny.off") + " > ../stdout.txt 2> ../stderr.txt";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
    EXPECT_NE(fixtures::read_file("stderr.txt").find("MORAQUIN_THREADS='abc' is not a thread count"),
              std::string::npos)
        << fixtures::read_file("stderr.txt");
}

TEST_F(CommandLineRun, BatchWithABadMeshWritesTheGoodResultsAndExitsOne)
{
    // The header promises three vertices and one face, but the file ends after the first vertex.
    fixtures::write_file("run/broken.off", "OFF\n3 1 0\n0 0 0\n");
    fs::create_directory("run/out");
    // The bad mesh stands between two good ones, so the files of spot show that the batch goes on
    // after a failure.
    const Finished run = moraquin("--save csv,ply -o out " + sample("bunny.off") + " broken.off " + sample("spot.obj"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(files_in("run/out"), (std::set<std::string>{"bunny.csv", "bunny.ply", "spot.csv", "spot.ply"}));
    EXPECT_EQ(split_boundary_column(run_file("out/bunny.csv")).without_boundary, expected("bunny", "results.csv"));
    // A run on its own gives the measure for the mesh that follows the failure in the batch.
    ASSERT_EQ(moraquin("-q --csv spot.csv " + sample("spot.obj")).status, 0);
    EXPECT_EQ(run_file("out/spot.csv"), run_file("spot.csv"));
    fs::remove("run/spot.csv");

    // Each mesh's result after a line naming it; the failure and a sum at the end on standard error.
    const std::vector<std::string> out = lines_of(run.out);
    ASSERT_EQ(out.size(), 3u + 51u + 51u);
    EXPECT_EQ(out[0], "mesh: " + fixtures::sample_path("bunny.off"));
    EXPECT_EQ(out[1], "salient vertices: 50");
    EXPECT_EQ(out[52], "mesh: broken.off");
    EXPECT_EQ(out[53], "mesh: " + fixtures::sample_path("spot.obj"));
    const std::vector<std::string> err = lines_of(run.err);
    EXPECT_EQ(std::count_if(err.begin(), err.end(),
                            [](const std::string& line) {
                                return line.rfind("moraquin: cannot read mesh 'broken.off'", 0) == 0;
                            }),
              1);
    EXPECT_EQ(err.back(), "moraquin: 2 of 3 meshes done; failed: broken.off");

    // All good: exit 0.
    const Finished good = moraquin("-q --save csv -o out " + sample("bunny.off") + " " + sample("spot.obj"));
    EXPECT_EQ(good.status, 0) << good.err;
    // With -q and no failure the closing sum is left out as well.
    EXPECT_EQ(good.err, "");
}

TEST_F(CommandLineRun, OutputsThatWouldMeetOrOverwriteAnInputAreUsageErrors)
{
    fs::create_directories("run/a");
    fs::create_directories("run/b");
    fs::copy_file(fixtures::sample_path("spot.obj"), "run/a/spot.obj");
    fs::copy_file(fixtures::sample_path("spot.obj"), "run/b/spot.obj");
    fs::copy_file(fixtures::sample_path("horse.ply"), "run/horse.ply");
    // A symbolic link's target is resolved from the folder of the link, hence no run/ in it; the
    // hard link below takes its path from the current directory.
    fs::create_symlink("horse.ply", "run/link.ply");
    fs::create_hard_link("run/horse.ply", "run/hard.ply");
    struct Case {
        std::string arguments;
        std::string named;
    };
    // Some outputs meet each other, through equal names or two spellings of one path; others hit
    // an input mesh. The symbolic and the hard link have names of their own, so comparing path
    // text would miss them. In the case with --csv a/spot.obj the first mesh is taken as the
    // option's value, which would overwrite it with a CSV.
    const Case cases[] = {
        {"--csv out.csv a/spot.obj horse.ply", "'out.csv' would be written twice"},
        {"--csv - a/spot.obj horse.ply", "standard output would take both"},
        {"--save boundary a/spot.obj b/spot.obj", "'spot_boundary.off' would be written twice"},
        {"--save csv a/spot.obj a/../a/spot.obj", "would be written twice"},
        {"--csv result --ply ./result a/spot.obj",
         "'./result' would be written twice: as the CSV of a/spot.obj and as the PLY"},
        {"--save ply horse.ply", "'horse.ply' is the input mesh horse.ply"},
        {"--ply ./horse.ply horse.ply", "is the input mesh"},
        {"--ply link.ply horse.ply", "is the input mesh"},
        {"--ply hard.ply horse.ply", "'hard.ply' is the input mesh horse.ply"},
        {"--csv a/spot.obj b/spot.obj", "'a/spot.obj' has the extension of a mesh file"},
        {"--ply a/spot.obj b/spot.obj", "'a/spot.obj' has the extension of another mesh format"},
        {"--write-cache -o a --csv a/spot.obj_partial_results_0.vnb b/spot.obj", "would be written twice"},
    };
    const std::set<std::string> before = files_in("run");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Finished run = moraquin(c.arguments);
        EXPECT_EQ(run.status, 2);
        const std::vector<std::string> lines = lines_of(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(files_in("run"), before);
        // The listing of `run` does not look into its subfolders, so `a`, where some of the cases
        // would write, is checked on its own.
        EXPECT_EQ(files_in("run/a"), std::set<std::string>{"spot.obj"});
    }
    // Listings show names and not contents, so an overwritten input would pass them; the bytes are
    // compared with the samples.
    EXPECT_EQ(run_file("horse.ply"), fixtures::read_file(fixtures::sample_path("horse.ply")));
    EXPECT_EQ(run_file("a/spot.obj"), fixtures::read_file(fixtures::sample_path("spot.obj")));
}

TEST_F(CommandLineRun, PlyOpensInOpenMeshWithSaliencyFlagsAndColours)
{
    const Finished run = moraquin("-q --csv out.csv --ply out.ply " + sample("bunny.off"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fixtures::read_file("run/out.ply").rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);

    TriMesh mesh;
    // OpenMesh keeps normals and colours only for a mesh that has requested them, so both requests
    // come before the read.
    mesh.request_vertex_normals();
    mesh.request_vertex_colors();
    OpenMesh::IO::Options options =
        OpenMesh::IO::Options::VertexNormal | OpenMesh::IO::Options::VertexColor | OpenMesh::IO::Options::Custom;
    ASSERT_TRUE(OpenMesh::IO::read_mesh(mesh, "run/out.ply", options));
    EXPECT_EQ(mesh.n_vertices(), 1839u);
    EXPECT_EQ(mesh.n_faces(), 3674u);
    OpenMesh::VPropHandleT<float> quality;
    OpenMesh::VPropHandleT<unsigned char> salient;
    OpenMesh::VPropHandleT<unsigned char> boundary;
    // The lookup goes by name and value type, so it also checks that quality was stored as a float
    // and the two flags as unsigned char.
    ASSERT_TRUE(mesh.get_property_handle(quality, "quality"));
    ASSERT_TRUE(mesh.get_property_handle(salient, "salient"));
    ASSERT_TRUE(mesh.get_property_handle(boundary, "boundary"));

    // Every vertex carries the saliency and flag of its CSV row; salient ones stand out.
    const std::vector<std::string> rows = lines_of(fixtures::read_file("run/out.csv"));
    // One header and one row per vertex; asserted because the loop reads row idx + 1.
    ASSERT_EQ(rows.size(), mesh.n_vertices() + 1);
    int salient_count = 0;
    for (auto vertex : mesh.vertices()) {
        std::vector<std::string> fields;
        std::stringstream items(rows[static_cast<size_t>(vertex.idx()) + 1]);
        for (std::string field; std::getline(items, field, ',');)
            fields.push_back(field);
        // The CSV is used whole here, with the boundary flag still in place as field 12.
        ASSERT_EQ(fields.size(), 13u);
        // Exact equality: the CSV has to carry enough digits to read back as the very float stored
        // in the PLY.
        EXPECT_EQ(mesh.property(quality, vertex), std::stof(fields[10]));
        EXPECT_EQ(mesh.property(salient, vertex), fields[11] == "1" ? 1 : 0);
        EXPECT_EQ(mesh.property(boundary, vertex), fields[12] == "1" ? 1 : 0);
        EXPECT_EQ(mesh.point(vertex)[0], std::stof(fields[1]));
        // Checked in both directions: a salient vertex has to have this colour, and the others
        // must not.
        const bool shown_salient =
            mesh.color(vertex) == MeshColor(salient_colour[0], salient_colour[1], salient_colour[2]);
        EXPECT_EQ(shown_salient, fields[11] == "1");
        salient_count += fields[11] == "1" ? 1 : 0;
    }
    // Flags that agree could still all be 0; the count rules that out.
    EXPECT_EQ(salient_count, 50);
}
