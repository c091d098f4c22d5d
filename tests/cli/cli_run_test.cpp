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

#include "cli/result_output.h"
#include "fixtures.h"
#include "run_fixtures.h"

// The command line run as a separate process, the way a user runs it.

namespace {

namespace fs = std::filesystem;

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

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
    void SetUp() override { fs::create_directory("run"); }

    Finished moraquin(const std::string& arguments)
    {
        const std::string command = "cd run && '" + std::string(MORAQUIN_CLI_PATH) + "' " + arguments +
                                    " > ../stdout.txt 2> ../stderr.txt < /dev/null";
        const int raw = std::system(command.c_str());
        Finished run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = fixtures::read_file("stdout.txt");
        run.err = fixtures::read_file("stderr.txt");
        return run;
    }

    static std::set<std::string> files_in(const fs::path& directory)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.insert(entry.path().filename().string());
        return names;
    }

    static std::string sample(const std::string& name) { return "'" + fixtures::sample_path(name) + "'"; }
    static std::string expected(const std::string& run, const std::string& file)
    {
        return fixtures::read_file(fixtures::test_data_path("expected/" + run + "/" + file));
    }

    fixtures::ScopedTempDir dir_;
};

}  // namespace

TEST_F(CommandLineRun, BunnyResultsAndConsoleEqualTheReferenceRun)
{
    const Finished run = moraquin("--csv bunny.csv " + sample("bunny.off"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string csv = fixtures::read_file("run/bunny.csv");
    EXPECT_EQ(csv, expected("bunny", "results.csv"));

    // The detector's messages unchanged, then the short result.
    const std::string reference_console = expected("bunny", "console.txt");
    const std::string console = run_fixtures::mask_console(run.out, fixtures::sample_path("bunny.off"));
    ASSERT_EQ(console.substr(0, reference_console.size()), reference_console);
    const std::vector<std::string> summary = lines_of(console.substr(reference_console.size()));

    // Salient rows of the CSV in selection order, as "index saliency x y z".
    struct Row {
        int index;
        double saliency;
        std::string line;
    };
    std::vector<Row> salient;
    for (const std::string& line : lines_of(csv)) {
        std::vector<std::string> fields;
        std::stringstream items(line);
        for (std::string field; std::getline(items, field, ',');)
            fields.push_back(field);
        if (fields.size() == 12 && fields[11] == "1")
            salient.push_back({std::stoi(fields[0]), std::stod(fields[10]),
                               fields[0] + " " + fields[10] + " " + fields[1] + " " + fields[2] + " " + fields[3]});
    }
    std::stable_sort(salient.begin(), salient.end(),
                     [](const Row& a, const Row& b) { return a.saliency > b.saliency; });
    ASSERT_EQ(salient.size(), 50u);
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
    const Case cases[] = {
        {"-p 20 --csv out.csv " + sample("spot.obj"), "spot_params1"},
        {"--params 0.004,0.6,0.04,30,0.3,0.05,4 --csv out.csv " + sample("camelhead.off"), "camelhead_params7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const Finished run = moraquin(c.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(fixtures::read_file("run/out.csv"), expected(c.reference, "results.csv"));
    }
}

TEST_F(CommandLineRun, OneFourAndSevenValuesAgreeWhereTheyMeanTheSame)
{
    const std::string vectors[] = {"50", "0.003,0.75,0.05,50", "0.003,0.75,0.05,50,0.2,0.07,7"};
    std::string first;
    for (const std::string& vector : vectors) {
        SCOPED_TRACE(vector);
        const Finished run = moraquin("-p " + vector + " --csv out.csv " + sample("bunny.off"));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string csv = fixtures::read_file("run/out.csv");
        if (first.empty())
            first = csv;
        EXPECT_EQ(csv, first);
    }
}

TEST_F(CommandLineRun, ThreadCountDoesNotChangeResults)
{
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        const Finished run = moraquin(std::string("--threads ") + threads + " --csv out.csv " + sample("bunny.off"));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(fixtures::read_file("run/out.csv"), expected("bunny", "results.csv"));
    }
}

TEST_F(CommandLineRun, FailuresAreOneLineWithTheirExitStatusAndNothingComputed)
{
    fixtures::write_file("run/plain.txt", "not a directory\n");
    fixtures::write_file("run/bad.off", "OFF\nthree two one\n");
    fs::create_directory("run/folder");
    struct Case {
        std::string arguments;
        int status;
        std::string named;
    };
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
    const std::set<std::string> before = files_in("run");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Finished run = moraquin(c.arguments);
        EXPECT_EQ(run.status, c.status);
        const std::vector<std::string> lines = lines_of(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("moraquin: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(files_in("run"), before);
    }
}

TEST_F(CommandLineRun, FileThatFailsAfterTheComputationExitsOne)
{
    const Finished run = moraquin("--csv /dev/full " + sample("bunny.off"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "moraquin: cannot write '/dev/full': No space left on device\n");
    EXPECT_NE(run.out.find("salient vertices: 50"), std::string::npos);
}

TEST_F(CommandLineRun, CacheWrittenOnceServesTheNextRunFromTheOutputDirectory)
{
    fs::create_directory("run/out");
    const Finished first = moraquin("-d --write-cache -o out --csv first.csv " + sample("bunny.off"));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(files_in("run/out"),
              (std::set<std::string>{"boundary_inhibited_in_red.off", "bunny.off_isolated_vertices.off",
                                     "bunny.off_salient_vertices.off", "bunny.off_partial_results_0.vnb"}));
    EXPECT_EQ(files_in("run"), (std::set<std::string>{"out", "first.csv"}));
    EXPECT_EQ(fixtures::read_file("run/out/bunny.off_partial_results_0.vnb"), expected("bunny", "records.vnb"));

    const Finished second = moraquin("--output-dir out/ --csv second.csv " + sample("bunny.off"));
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out.find("finito il"), std::string::npos);
    const std::string reading = "reading VertexNeighbourVector . . out/bunny.off_partial_results_0.vnb\n";
    const size_t once = second.out.find(reading);
    ASSERT_NE(once, std::string::npos);
    EXPECT_NE(second.out.find(reading, once + 1), std::string::npos);
    EXPECT_EQ(fixtures::read_file("run/second.csv"), fixtures::read_file("run/first.csv"));
}

TEST_F(CommandLineRun, PlyOpensInOpenMeshWithSaliencyFlagsAndColours)
{
    const Finished run = moraquin("-q --csv out.csv --ply out.ply " + sample("bunny.off"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fixtures::read_file("run/out.ply").rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);

    TriMesh mesh;
    mesh.request_vertex_normals();
    mesh.request_vertex_colors();
    OpenMesh::IO::Options options =
        OpenMesh::IO::Options::VertexNormal | OpenMesh::IO::Options::VertexColor | OpenMesh::IO::Options::Custom;
    ASSERT_TRUE(OpenMesh::IO::read_mesh(mesh, "run/out.ply", options));
    EXPECT_EQ(mesh.n_vertices(), 1839u);
    EXPECT_EQ(mesh.n_faces(), 3674u);
    OpenMesh::VPropHandleT<float> quality;
    OpenMesh::VPropHandleT<unsigned char> salient;
    ASSERT_TRUE(mesh.get_property_handle(quality, "quality"));
    ASSERT_TRUE(mesh.get_property_handle(salient, "salient"));

    // Every vertex carries the saliency and flag of its CSV row; salient ones stand out.
    const std::vector<std::string> rows = lines_of(fixtures::read_file("run/out.csv"));
    ASSERT_EQ(rows.size(), mesh.n_vertices() + 1);
    int salient_count = 0;
    for (auto vertex : mesh.vertices()) {
        std::vector<std::string> fields;
        std::stringstream items(rows[static_cast<size_t>(vertex.idx()) + 1]);
        for (std::string field; std::getline(items, field, ',');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 12u);
        EXPECT_EQ(mesh.property(quality, vertex), std::stof(fields[10]));
        EXPECT_EQ(mesh.property(salient, vertex), fields[11] == "1" ? 1 : 0);
        EXPECT_EQ(mesh.point(vertex)[0], std::stof(fields[1]));
        const bool shown_salient =
            mesh.color(vertex) == MeshColor(salient_colour[0], salient_colour[1], salient_colour[2]);
        EXPECT_EQ(shown_salient, fields[11] == "1");
        salient_count += fields[11] == "1" ? 1 : 0;
    }
    EXPECT_EQ(salient_count, 50);
}
