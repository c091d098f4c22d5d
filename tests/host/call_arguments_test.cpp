/*
 * Pins down the argument rules of the file call: the accepted counts, the joined mesh path, the
 * identifier belonging to each message, and which columns of the third input set which detection
 * fields. The tests with several cases walk a table with one loop, so a new case is a new row.
 * Refusals of a single value are compared with what apply_parameter_vector says about the same
 * numbers, fetched through vector_error, so that wording is not repeated here. Parameter results
 * are compared as a whole through settings_of.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "host/call_arguments.h"
#include "parameter_settings.h"
#include "pipeline/parameter_vector.h"

using namespace moraquin;

namespace {

using fixtures::record_defaults;
using fixtures::Settings;
using fixtures::settings_of;

// What the parameter vector itself says about these values.
std::string vector_error(const std::vector<double>& values)
{
    DetectionParams params;
    std::string error;
    // The values passed in have to be refused. If they were accepted, this records a failure and
    // the helper still returns whatever error holds, so the caller's comparison runs too.
    EXPECT_FALSE(apply_parameter_vector(params, values.data(), values.size(), error));
    return error;
}

}  // namespace

// With both counts wrong the input count is reported: 5 outputs with 1 input gives the input
// message, and 5 outputs with 2 inputs gives the output message. The output count has to be
// exactly six, so 7 is refused like 0, while inputs beyond four are let through, as the row with 9
// shows.
TEST(CallArguments, CountsAreCheckedInputsFirst)
{
    struct Case {
        int outputs;
        int inputs;
        const char* expected;
    };
    const Case cases[] = {
        {6, 0, "2 input arguments at least are required: file directory and filename"},
        {6, 1, "2 input arguments at least are required: file directory and filename"},
        {5, 1, "2 input arguments at least are required: file directory and filename"},
        {5, 2, "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue"},
        {0, 2, "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue"},
        {7, 4, "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue"},
        {6, 2, nullptr},
        {6, 4, nullptr},
        {6, 9, nullptr},
    };
    for (const Case& c : cases) {
        const char* error = argument_count_error(c.outputs, c.inputs);
        // A null result means the counts are accepted. Both sides turn null into "none" first,
        // because a std::string must not be built from a null pointer.
        EXPECT_EQ(std::string(error ? error : "none"), std::string(c.expected ? c.expected : "none"))
            << c.outputs << " outputs, " << c.inputs << " inputs";
    }
}

// The identifier is found from the message text alone, so rewording a message can change the
// identifier a script receives.
TEST(CallArguments, EveryMessageHasTheIdentifierOfItsKind)
{
    struct Case {
        // Held as a string, since some rows are assembled at run time and the table has to own
        // their text.
        std::string message;
        const char* identifier;
    };
    const Case cases[] = {
        {input_count_message, "Moraquin:inputCount"},
        {output_count_message, "Moraquin:outputCount"},
        {directory_type_message, "Moraquin:directoryType"},
        {file_name_type_message, "Moraquin:fileNameType"},
        {parameter_count_message, "Moraquin:parameterVector"},
        {vector_error({std::nan("")}), "Moraquin:parameterValue"},
        {unreadable_mesh_error("meshes//bunny.off", "no such file"), "Moraquin:fileNotRead"},
        {"results incomplete: 3 vertex records and 2 faces for a mesh of 4 vertices and 2 faces",
         "Moraquin:resultsIncomplete"},
        {out_of_memory_message, "Moraquin:outOfMemory"},
        {"Moraquin failed: vector::reserve", "Moraquin:failed"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(error_identifier(c.message), c.identifier) << c.message;
    // The message still starts with the text a script may compare.
    EXPECT_EQ(unreadable_mesh_error("meshes//bunny.off", "no such file"),
              "file not properly read: meshes//bunny.off: no such file");
}

TEST(CallArguments, MeshPathJoinsWithTwoSlashesWhateverTheDirectoryEndsWith)
{
    // The two slashes are added without looking at the directory's end, so "meshes/" yields three
    // in a row.
    EXPECT_EQ(mesh_path("meshes", "bunny.off"), "meshes//bunny.off");
    EXPECT_EQ(mesh_path("meshes/", "bunny.off"), "meshes///bunny.off");
    // An empty directory is the current one, not the root.
    EXPECT_EQ(mesh_path("", "bunny.off"), ".//bunny.off");
    // Longer than any fixed path buffer would hold.
    const std::string deep(400, 'd');
    // The result is 400 + 2 + 8 = 410 characters long and must arrive uncut.
    EXPECT_EQ(mesh_path(deep, "spot.obj"), deep + "//spot.obj");
}

// One column sets only the fourth field, four columns set the first four and seven set them all;
// the other fields keep their defaults. The last field depends on the input being there at all: it
// is 2 without a third input, but 7 when one is given with one or four columns.
TEST(CallArguments, ParameterInputSetsTheFieldsOfItsColumnCount)
{
    struct Case {
        const char* what;
        // In the rows below, the two flags say that the input is present and that it is a real
        // double array; the data and the column count follow.
        ParameterInput input;
        Settings expected;
    };
    // The rows point into these arrays, which therefore have to outlive the table.
    const double one[] = {30.9};
    const double four[] = {0.004, 0.6, 0.04, 30.9};
    const double seven[] = {0.004, 0.6, 0.04, 30, 0.3, 0.05, 3.9};
    // Negative fractions tell truncation from rounding down: -2.5 has to become -2 and -3.9 has to
    // become -3, where rounding down would give -3 and -4.
    const double negative_seven[] = {0.004, 0.6, 0.04, -2.5, 0.3, 0.05, -3.9};
    // In the seven-by-one row the count is 1, so the first value, 0.004, goes to the fourth field
    // and truncates to 0.
    const Case cases[] = {
        {"no input 3: two-input values", {}, {0.003f, 0.75f, 0.05f, 50, 0.2f, 0.07f, 2}},
        {"one value, truncated", {true, true, one, 1}, {0.003f, 0.75f, 0.05f, 30, 0.2f, 0.07f, 7}},
        {"four values", {true, true, four, 4}, {0.004f, 0.6f, 0.04f, 30, 0.2f, 0.07f, 7}},
        {"seven values, p7 truncated", {true, true, seven, 7}, {0.004f, 0.6f, 0.04f, 30, 0.3f, 0.05f, 3}},
        {"negative values truncate toward zero",
         {true, true, negative_seven, 7},
         {0.004f, 0.6f, 0.04f, -2, 0.3f, 0.05f, -3}},
        // A 7-by-1 column has one column: only its first value counts.
        {"seven-by-one column", {true, true, seven, 1}, {0.003f, 0.75f, 0.05f, 0, 0.2f, 0.07f, 7}},
    };
    for (const Case& c : cases) {
        DetectionParams params;
        std::string error;
        EXPECT_TRUE(apply_call_parameters(params, c.input, error)) << c.what << ": " << error;
        EXPECT_EQ(settings_of(params), c.expected) << c.what;
    }
}

TEST(CallArguments, UnusableParameterInputIsRefusedAndChangesNothing)
{
    struct Case {
        const char* what;
        ParameterInput input;
        std::string expected;
    };
    // Eight values, so that a row claiming up to eight columns still describes memory that exists.
    const double values[] = {0.004, 0.6, 0.04, 30, 0.3, 0.05, 4, 1};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double not_finite[] = {nan};
    const double infinite_ratio[] = {0.003, inf, 0.05, 50};
    // 3e9 is above the int32 maximum of 2147483647, so it has to be refused before any conversion
    // to an integer.
    const double huge_count[] = {0.003, 0.75, 0.05, 3e9};
    // The first six values are usable; only the last, below the int32 minimum of -2147483648,
    // causes the refusal.
    const double huge_p7[] = {0.003, 0.75, 0.05, 50, 0.2, 0.07, -1e10};
    // Column count, data pointer and type flag are each enough to refuse: the 0 by 1 row has an
    // accepted count but no data, and the row that is not a real double array has the accepted
    // count 4.
    const Case cases[] = {
        {"two columns", {true, true, values, 2}, "argument 3 not defined properly:1,4 or 7 double vals"},
        {"three columns", {true, true, values, 3}, "argument 3 not defined properly:1,4 or 7 double vals"},
        {"five columns", {true, true, values, 5}, "argument 3 not defined properly:1,4 or 7 double vals"},
        {"six columns", {true, true, values, 6}, "argument 3 not defined properly:1,4 or 7 double vals"},
        {"eight columns", {true, true, values, 8}, "argument 3 not defined properly:1,4 or 7 double vals"},
        {"empty", {true, true, nullptr, 0}, "argument 3 not defined properly:1,4 or 7 double vals"},
        {"one column without data (0 by 1)",
         {true, true, nullptr, 1},
         "argument 3 not defined properly:1,4 or 7 double vals"},
        {"not a real double array", {true, false, nullptr, 4},
         "argument 3 not defined properly:1,4 or 7 double vals (it is not a real double array: convert it with "
         "double(...))"},
        {"NaN", {true, true, not_finite, 1}, vector_error({nan})},
        {"infinite ratio", {true, true, infinite_ratio, 4}, vector_error({0.003, inf, 0.05, 50})},
        {"count beyond int32", {true, true, huge_count, 4}, vector_error({0.003, 0.75, 0.05, 3e9})},
        {"p7 beyond int32", {true, true, huge_p7, 7}, vector_error({0.003, 0.75, 0.05, 50, 0.2, 0.07, -1e10})},
    };
    for (const Case& c : cases) {
        DetectionParams params;
        std::string error;
        EXPECT_FALSE(apply_call_parameters(params, c.input, error)) << c.what;
        EXPECT_EQ(error, c.expected) << c.what;
        // Starting from fresh parameters, a refusal must leave the defaults in place, even when
        // usable values come before the bad one.
        EXPECT_EQ(settings_of(params), record_defaults) << c.what;
    }
}
