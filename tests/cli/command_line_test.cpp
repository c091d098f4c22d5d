/*
 * Runs argument lists through the two stages of the command line, parse_command_line and then
 * configure_parameters, and checks what each one leaves behind. The decode helper joins the stages
 * and returns both results in one record, while the detection parameters go into a record that the
 * test supplies. The tables cover accepted values, refused values, output prefixes and the help
 * and version texts. Rows share no state, since each starts from a new DetectionParams whose
 * initial values are the defaults under test.
 */
#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "fixtures.h"

using namespace moraquin;

namespace {

// Decodes the arguments after the program name, then sets up a parameter record from them.
struct Decoded {
    ParseOutcome outcome;
    CommandLineOptions options;
    // Stays false when parsing already ended the run, so false alone does not tell which stage
    // refused; outcome.run does.
    bool configured = false;
    std::string error;
};

// The caller passes params in, so a test can also check that a refused line left it as it was.
Decoded decode(const std::vector<std::string>& arguments, DetectionParams& params)
{
    // The first entry fills the program name's place, argv[0]. The other pointers borrow from the
    // strings in arguments, so they are valid only as long as that vector, which may be a
    // temporary.
    std::vector<const char*> argv = {"moraquin"};
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    Decoded decoded;
    decoded.outcome = parse_command_line(static_cast<int>(argv.size()), argv.data(), decoded.options);
    if (decoded.outcome.run)
        decoded.configured = configure_parameters(decoded.options, params, decoded.error);
    return decoded;
}

// Puts a blank before an argument once the text has content, so "-p" and "20" give "-p 20". An
// empty argument in the middle shows as two blanks in a row.
std::string joined(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

}  // namespace

TEST(CommandLine, ParameterVectorSetsTheSameFieldsAsTheMatlabCall)
{
    struct Case {
        std::vector<std::string> arguments;
        float epsilon_factor, inhibition_ratio, inhibition_radius_factor;
        // An integer field fed from decimal text: the fraction is dropped, not rounded, so 30.9
        // gives 30.
        int32_t max_salient_vertices;
        float nms_ratio, nms_radius_factor;
        int32_t boundary_radius_factor;
    };
    // One value sets only max_salient_vertices, four set the first four fields, and seven set all
    // of them. The last row puts the named options before -p: epsilon_factor still ends as 0.004
    // and not the vector's 0.001, while 30 and 9, which no named option replaces, come from the
    // vector.
    const Case cases[] = {
        // Without a vector the boundary radius factor is 2; with one it stays 7 unless given.
        {{"m.off"}, 0.003f, 0.75f, 0.05f, 50, 0.2f, 0.07f, 2},
        {{"-p", "30.9", "m.off"}, 0.003f, 0.75f, 0.05f, 30, 0.2f, 0.07f, 7},
        {{"--params", "0.004, 0.6, 0.04, 30", "m.off"}, 0.004f, 0.6f, 0.04f, 30, 0.2f, 0.07f, 7},
        {{"-p", "0.004,0.6,0.04,30.9,0.3,0.05,3.9", "m.off"}, 0.004f, 0.6f, 0.04f, 30, 0.3f, 0.05f, 3},
        // Named options replace single values after the vector, with the same conversions.
        {{"-p", "20", "--boundary-factor", "0", "m.off"}, 0.003f, 0.75f, 0.05f, 20, 0.2f, 0.07f, 0},
        {{"--boundary-factor", "3.9", "--max-salient", "12.7", "m.off"}, 0.003f, 0.75f, 0.05f, 12, 0.2f, 0.07f, 3},
        {{"--epsilon-factor", "0.004", "--inhibition-ratio", "0.6", "--inhibition-radius", "0.04",
          "--suppression-ratio", "0.3", "--suppression-radius", "0.05", "-p", "0.001,0.5,0.1,30,0.1,0.1,9", "m.off"},
         0.004f,
         0.6f,
         0.04f,
         30,
         0.3f,
         0.05f,
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        DetectionParams params;
        const Decoded decoded = decode(c.arguments, params);
        ASSERT_TRUE(decoded.outcome.run) << decoded.outcome.error;
        ASSERT_TRUE(decoded.configured) << decoded.error;
        EXPECT_EQ(params.epsilon_factor, c.epsilon_factor);
        EXPECT_EQ(params.inhibition_ratio, c.inhibition_ratio);
        EXPECT_EQ(params.inhibition_radius_factor, c.inhibition_radius_factor);
        EXPECT_EQ(params.max_salient_vertices, c.max_salient_vertices);
        EXPECT_EQ(params.nms_ratio, c.nms_ratio);
        EXPECT_EQ(params.nms_radius_factor, c.nms_radius_factor);
        EXPECT_EQ(params.boundary_radius_factor, c.boundary_radius_factor);
    }
}

TEST(CommandLine, BadArgumentsAreUsageErrorsNamingTheValue)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string named;  // part of the one-line message
    };
    // Empty places count as values: "1,2,3,4," has a fifth, empty one. 3e9 is finite but exceeds
    // 2147483647, the largest int32_t, so the boundary factor cannot hold it. After -p, "-5" is
    // read as a value and refused for its sign; on its own it is refused as an option. The blank
    // that ends "inhibition_ratio 1 " keeps that row from matching a longer number such as 1.5.
    const Case cases[] = {
        {{"-p", "1,2", "m.off"}, "got 2"},
        {{"-p", "1,2,3", "m.off"}, "got 3"},
        {{"-p", "1,2,3,4,5", "m.off"}, "got 5"},
        {{"-p", "1,2,3,4,5,6", "m.off"}, "got 6"},
        {{"-p", "1,2,3,4,5,6,7,8", "m.off"}, "got 8"},
        {{"-p", "", "m.off"}, "('')"},
        {{"-p", "1,2,,4", "m.off"}, "value 3 ('')"},
        {{"-p", "1,2,3,4,", "m.off"}, "value 5 ('')"},
        {{"-p", "1,2,3,4x", "m.off"}, "'4x'"},
        {{"-p", "nan", "m.off"}, "value 1 (nan)"},
        {{"-p", "1,inf,3,4", "m.off"}, "value 2 (inf)"},
        {{"-p", "1,2,3,1e300", "m.off"}, "value 4 (1e+300)"},
        {{"-p", "1,2,3,4,5,6,3e9", "m.off"}, "value 7 (3e+09)"},
        {{"--threads", "-1", "m.off"}, "'-1'"},
        {{"--threads", "two", "m.off"}, "'two'"},
        {{"--bogus", "m.off"}, "--bogus"},
        {{}, "MESH"},
        // Unknown short options, alone, clustered, or looking like numbers.
        {{"-x", "m.off"}, "-x"},
        {{"-qx", "m.off"}, "-x"},
        {{"-5", "m.off"}, "'-5'"},
        {{"m.off", "-0.5"}, "'-0.5'"},
        {{"-q", "-v", "m.off"}, "--quiet and --verbose"},
        {{"--save", "csv,svg", "m.off"}, "'svg'"},
        {{"--save", "", "m.off"}, "''"},
        // Named options are checked as the vector's values are.
        {{"--epsilon-factor", "nan", "m.off"}, "--epsilon-factor nan"},
        {{"--max-salient", "1e300", "m.off"}, "--max-salient 1e+300"},
        {{"--boundary-factor", "4e9", "m.off"}, "--boundary-factor 4e+09"},
        {{"--inhibition-ratio", "x", "m.off"}, "--inhibition-ratio"},
        // Values that cannot mean anything.
        {{"--epsilon-factor", "-0.003", "m.off"}, "epsilon_factor -0.003"},
        {{"-p", "0,0.75,0.05,50", "m.off"}, "epsilon_factor 0 is not positive"},
        {{"-p", "0.003,1.5,0.05,50", "m.off"}, "inhibition_ratio 1.5"},
        {{"--inhibition-ratio", "1", "m.off"}, "inhibition_ratio 1 "},
        {{"--inhibition-radius", "-0.05", "m.off"}, "inhibition_radius_factor -0.05"},
        {{"-p", "0.003,0.75,0.05,50,0.2,-0.07,2", "m.off"}, "nms_radius_factor -0.07"},
        {{"--boundary-factor", "-1", "m.off"}, "boundary_radius_factor -1"},
        // A negative count is refused: 0 asks for no limit.
        {{"m.off", "-p", "-5"}, "max_salient_vertices -5 is negative: give 0 for no limit"},
        {{"--max-salient", "-1", "m.off"}, "give 0 for no limit"},
        // The parser's complaints, in the command line's words.
        {{"m.off", "--epsilon-factor"}, "--epsilon-factor takes a value (X)"},
        {{"--epsilon-factor", "x", "m.off"}, "--epsilon-factor takes a number, not 'x'"},
        {{"--threads", "2", "--threads", "3", "m.off"}, "--threads is given more than once"},
        {{"--csv", "a.csv", "--csv", "b.csv", "m.off"}, "--csv is given more than once"},
        {{}, "no mesh file given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        DetectionParams params;
        const Decoded decoded = decode(c.arguments, params);
        const std::string error = decoded.outcome.run ? decoded.error : decoded.outcome.error;
        EXPECT_FALSE(decoded.outcome.run && decoded.configured);
        // Only the parser's result carries an exit code; configure_parameters reports a bool and a
        // text.
        if (!decoded.outcome.run) {
            EXPECT_EQ(decoded.outcome.exit_code, exit_usage_error);
        }
        // rfind with start 0 can match only at the front, so this is a starts-with test.
        EXPECT_EQ(error.rfind("moraquin: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(CommandLine, RefusedVectorLeavesTheRecordUntouched)
{
    DetectionParams params;
    // The first three values are valid and nan comes last, so a setup that stored each value as
    // soon as it was checked would leave 0.01 in epsilon_factor.
    const Decoded decoded = decode({"-p", "0.01,0.5,0.1,nan", "m.off"}, params);
    ASSERT_FALSE(decoded.configured);
    EXPECT_EQ(params.epsilon_factor, 0.003f);
    EXPECT_EQ(params.max_salient_vertices, 50);
}

TEST(CommandLine, OutputDirectoryAndMeshNameGiveTheFilePrefixes)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string prefix;
    };
    // The prefix holds the directory alone: "out" gains a slash, "/tmp/out/" keeps its own without
    // a second one, and no directory gives an empty prefix rather than "/", which would point at
    // the root.
    const Case cases[] = {
        {{"../meshes/bunny.off"}, ""},
        {{"-o", "out", "../meshes/bunny.off"}, "out/"},
        {{"--output-dir", "/tmp/out/", "../meshes/bunny.off"}, "/tmp/out/"},
    };
    for (const Case& c : cases) {
        DetectionParams params;
        const Decoded decoded = decode(c.arguments, params);
        ASSERT_TRUE(decoded.configured);
        EXPECT_EQ(params.output_prefix, c.prefix);
        EXPECT_EQ(params.cache_prefix, c.prefix);
        // The directory part is dropped and the extension kept; at(0) throws if no mesh path was
        // decoded.
        EXPECT_EQ(mesh_file_name(decoded.options.mesh_paths.at(0)), "bunny.off");
    }
}

TEST(CommandLine, FlagsAndFilesAreDecoded)
{
    DetectionParams params;
    const Decoded decoded = decode({"-d", "--write-cache", "--weld", "-q", "--csv", "r.csv", "--ply", "r.ply",
                                    "--threads", "3", "--save", "ply, csv", "m.obj", "n.off"},
                                   params);
    ASSERT_TRUE(decoded.configured);
    EXPECT_TRUE(decoded.options.diagnostics);
    EXPECT_TRUE(decoded.options.write_cache);
    EXPECT_TRUE(decoded.options.weld);
    EXPECT_TRUE(decoded.options.quiet);
    EXPECT_FALSE(decoded.options.verbose);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(decoded.options.saved_formats, (std::vector<SavedFormat>{SavedFormat::Ply, SavedFormat::Csv}));
    EXPECT_EQ(decoded.options.csv_path, "r.csv");
    EXPECT_EQ(decoded.options.ply_path, "r.ply");
    EXPECT_EQ(decoded.options.mesh_paths, (std::vector<std::string>{"m.obj", "n.off"}));
    EXPECT_EQ(params.threads, 3);

    // A second record, because the first already holds 3 threads and could not show that 0 remains
    // without --threads.
    DetectionParams plain_params;
    const Decoded plain = decode({"-v", "m.obj"}, plain_params);
    EXPECT_TRUE(plain.options.verbose);
    EXPECT_FALSE(plain.options.diagnostics || plain.options.write_cache || plain.options.weld || plain.options.quiet);
    EXPECT_TRUE(plain.options.saved_formats.empty());
    EXPECT_EQ(plain_params.threads, 0);
}

TEST(CommandLine, HelpAndVersionPrintToStandardOutputAndSucceed)
{
    struct Case {
        std::string argument;
        std::string shown;
    };
    const Case cases[] = {
        {"--help", "Usage: moraquin"},
        {"-h", "--params"},
        // The defaults, and the switch to 7 of the short forms.
        {"--help", "Without --params: 0.003, 0.75, 0.05, 50, 0.2, 0.07, 2."},
        {"--help", "--boundary-factor X"},
        {"--help", "(default 2; 7 with a 1- or 4-value --params)"},
        {"--help", "--epsilon-factor X"},
        {"--help", "OMP_NUM_THREADS"},
        {"--version", std::string("moraquin ") + MORAQUIN_VERSION + "\n"},
    };
    for (const Case& c : cases) {
        DetectionParams params;
        const Decoded decoded = decode({c.argument}, params);
        // run is false as for a usage error; the exit code and the empty error text tell the two
        // apart.
        EXPECT_FALSE(decoded.outcome.run);
        EXPECT_EQ(decoded.outcome.exit_code, exit_success);
        EXPECT_EQ(decoded.outcome.error, "");
        // Wrapped at 80 columns: the phrases are looked for with the line breaks as blanks.
        std::string flowing;
        // Turns each run of white space into one blank, so "0.2," and "0.07" on two indented lines
        // read "0.2, 0.07". The cast is needed because isspace is undefined for negative char
        // values.
        for (const char character : decoded.outcome.output)
            if (!(std::isspace(static_cast<unsigned char>(character)) && !flowing.empty() && flowing.back() == ' '))
                flowing += std::isspace(static_cast<unsigned char>(character)) ? ' ' : character;
        // The raw output is searched too: the version row ends in a line break, which the flowing
        // text has turned into a blank.
        EXPECT_TRUE(decoded.outcome.output.find(c.shown) != std::string::npos ||
                    flowing.find(c.shown) != std::string::npos)
            << decoded.outcome.output;
        for (const std::string& line : fixtures::lines_of(decoded.outcome.output))
            EXPECT_LE(line.size(), 80u) << line;
    }
}
