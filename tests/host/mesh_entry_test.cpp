/*
 * Exercises the entry that takes a mesh as vertex and face matrices and holds it against the entry
 * that reads a mesh file. Matrices are stored column by column and vertex numbers count from 1.
 * The file call's vertices and faces are fed back in and must give the same six outputs; refused
 * calls are checked for message, identifier and empty outputs; a grid cut into patches shows what
 * the weld flag merges. Where live host allocations are counted, the arrays made after the
 * baseline have to be released before the count is compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host/call_arguments.h"
#include "host_fixtures.h"
#include "hostless/hostless_mex.h"

using namespace moraquin;

using host_fixtures::inputs;
using hostless::logical;
using hostless::matrix;
using hostless::row;
using hostless::text;

namespace {

const std::string samples = MORAQUIN_SAMPLES_DIR;

// Goes to the matrix entry, whereas host_fixtures::call goes to the file entry; the tests need
// both side by side.
hostless::CallResult call_mesh(const host_fixtures::Inputs& in, int outputs = 6)
{
    return hostless::call_mesh(outputs, in.pointers());
}

// Builds a separate matrix of the same shape and values, so the call's input has its own owner and
// the earlier result keeps its array.
hostless::ArrayPtr copy_of(const mxArray* array)
{
    return matrix(hostless::shape(array).rows, hostless::shape(array).columns, hostless::values(array));
}

// Swaps rows and columns in column-by-column storage. In a 3 x 4 matrix the value at row 1, column
// 2, counted from 0, sits at 1 + 3 * 2 = 7 and moves to 2 + 4 * 1 = 6 in the 4 x 3 result.
hostless::ArrayPtr transposed(const mxArray* array)
{
    const hostless::Shape shape = hostless::shape(array);
    const std::vector<double> values = hostless::values(array);
    std::vector<double> flipped(values.size());
    for (size_t r = 0; r < shape.rows; ++r)
        for (size_t c = 0; c < shape.columns; ++c)
            flipped[c + shape.columns * r] = values[r + shape.rows * c];
    return matrix(shape.columns, shape.rows, flipped);
}

void expect_same_outputs(const hostless::CallResult& a, const hostless::CallResult& b, const std::string& what)
{
    // A wrong output count ends only this helper, not the calling test, and keeps the loop below
    // from indexing past the end.
    ASSERT_EQ(a.outputs.size(), 6u) << what;
    ASSERT_EQ(b.outputs.size(), 6u) << what;
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(hostless::shape(a.outputs[k].get()), hostless::shape(b.outputs[k].get()))
            << what << " output " << k + 1;
        // Values are compared exactly, with no tolerance; a NaN in an output would fail even
        // against itself.
        EXPECT_TRUE(hostless::values(a.outputs[k].get()) == hostless::values(b.outputs[k].get()))
            << what << " output " << k + 1;
    }
}

// The unit square as two triangles, 3 x 4 and 3 x 2 as the file call returns them.
host_fixtures::Inputs square(hostless::ArrayPtr parameters = nullptr, hostless::ArrayPtr weld = nullptr)
{
    auto in = inputs(matrix(3, 4, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}), matrix(3, 2, {1, 2, 3, 3, 4, 1}));
    if (parameters)
        in.arrays.push_back(std::move(parameters));
    // Arguments go by position, so a weld flag given without parameters would land in the third
    // place. Callers that want a fourth input pass an empty row as the parameters.
    if (weld)
        in.arrays.push_back(std::move(weld));
    return in;
}

}  // namespace

// The file call's outputs fed back in give the same six outputs bit for bit, as 3 x N and as
// N x 3 matrices, and the call writes nothing (the file call writes its boundary file).
TEST(MeshEntry, FileCallOutputsGiveTheFileCallsResults)
{
    // One mesh runs with the defaults and no third input, the other with all seven parameters, so
    // both ways of calling are compared.
    for (const auto& [mesh, parameters] : std::vector<std::pair<std::string, std::vector<double>>>{
             {"bunny.off", {}}, {"camelhead.off", {0.004, 0.6, 0.04, 30, 0.3, 0.05, 4}}}) {
        SCOPED_TRACE(mesh);
        fixtures::ScopedTempDir directory;
        auto file_in = inputs(text(samples), text(mesh));
        if (!parameters.empty())
            file_in.arrays.push_back(row(parameters));
        const hostless::CallResult file = host_fixtures::call(file_in);
        ASSERT_FALSE(file.failed) << file.error;
        // The boundary file comes from the file call. It is removed here so that the directory
        // check at the end speaks only of the matrix calls.
        std::filesystem::remove("boundary_inhibited_in_red.off");

        // Taken while the file call's outputs are alive, so they are part of the baseline. The
        // inputs and results made in the loop are gone again at the end of each pass.
        const size_t baseline = hostless::live_allocations();
        for (const bool rows_as_vertices : {false, true}) {
            // Vertices are the first output and faces the fourth, hence the indexes 0 and 3.
            auto in = rows_as_vertices ? inputs(transposed(file.outputs[0].get()), transposed(file.outputs[3].get()))
                                       : inputs(copy_of(file.outputs[0].get()), copy_of(file.outputs[3].get()));
            if (!parameters.empty())
                in.arrays.push_back(row(parameters));
            fixtures::CaptureConsole process_console;
            const hostless::CallResult result = call_mesh(in);
            ASSERT_FALSE(result.failed) << result.error;
            EXPECT_EQ(result.leaked_allocations, 0u);
            // The entry's text belongs in result.console; none of it may reach the process's own
            // streams.
            EXPECT_EQ(process_console.out() + process_console.err(), "");
            expect_same_outputs(result, file, rows_as_vertices ? "N x 3" : "3 x N");
            // The detector's lines but the file line.
            EXPECT_NE(result.console.find("Boundingbox size"), std::string::npos);
            EXPECT_EQ(result.console.find("file correcly read"), std::string::npos);
        }
        EXPECT_EQ(hostless::live_allocations(), baseline + 0);
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

// Each row spoils one thing in an otherwise usable call, so the message shows which check refused
// it. Messages about a value name the argument, the position counted from 1 and, for faces, the
// value found.
TEST(MeshEntry, RefusedCallsEndWithTheirMessageAndIdentifier)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        int outputs;
        // A function rather than ready inputs, so that the arrays are created after the baseline
        // is taken and released again within the same pass.
        std::function<host_fixtures::Inputs()> make;
        std::string expected;
        std::string identifier;
    };
    const std::string vertex_matrix =
        "argument 1 (vertices) must be a real double matrix of vertex positions, 3 x N or N x 3";
    const std::string face_matrix =
        "argument 2 (faces) must be a real double matrix of vertex numbers from 1, 3 x F or F x 3";
    const auto faces = [] { return matrix(3, 1, {1, 2, 3}); };
    // Three points, which is why the face messages below give the range 1 to 3.
    const auto points = [] { return matrix(3, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}); };
    const Case cases[] = {
        {"one input", 6, [&] { return inputs(points()); },
         "2 input arguments at least are required: vertices and faces", "Moraquin:inputCount"},
        {"five outputs", 5, [&] { return inputs(points(), faces()); },
         "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue",
         "Moraquin:outputCount"},
        {"vertices as text", 6, [&] { return inputs(text("V"), faces()); }, vertex_matrix, "Moraquin:vertexMatrix"},
        {"vertices logical", 6, [&] { return inputs(logical(true), faces()); }, vertex_matrix, "Moraquin:vertexMatrix"},
        {"vertices 2 x 4", 6, [&] { return inputs(matrix(2, 4, std::vector<double>(8, 0.0)), faces()); }, vertex_matrix,
         "Moraquin:vertexMatrix"},
        {"vertices complex", 6,
         [&] { return inputs(hostless::ArrayPtr(mxCreateDoubleMatrix(3, 3, mxCOMPLEX)), faces()); }, vertex_matrix,
         "Moraquin:vertexMatrix"},
        {"no vertex", 6, [&] { return inputs(matrix(3, 0, {}), matrix(3, 0, {})); },
         "argument 1 (vertices) holds no vertex", "Moraquin:vertexMatrix"},
        {"NaN coordinate", 6,
         [&] {
             // The NaN is the fifth value, and with three values a column that is the second row
             // of the second column: coordinate 2 of vertex 2.
             return inputs(matrix(3, 3, {0, 0, 0, 1, nan, 0, 0, 1, 0}), faces());
         },
         "argument 1 (vertices) coordinate 2 of vertex 2 is not finite as a single-precision number",
         "Moraquin:vertexValue"},
        {"beyond float", 6,
         [&] {
             // 1e39 is finite as a double but beyond the largest float, about 3.4e38, so the check
             // has to look at the value after it is narrowed to single precision.
             return inputs(matrix(3, 3, {0, 0, 0, 1, 0, 0, 0, 1, 1e39}), faces());
         },
         "argument 1 (vertices) coordinate 3 of vertex 3 is not finite as a single-precision number",
         "Moraquin:vertexValue"},
        {"faces as text", 6, [&] { return inputs(points(), text("F")); }, face_matrix, "Moraquin:faceMatrix"},
        {"faces 2 x 2", 6,
         [&] {
             // Neither side is 3, so the matrix can be read neither as 3 x F nor as F x 3.
             return inputs(points(), matrix(2, 2, {1, 2, 3, 1}));
         },
         face_matrix, "Moraquin:faceMatrix"},
        {"zero-based face", 6,
         [&] {
             return inputs(points(), matrix(3, 1, {0, 1, 2}));
         },
         "argument 2 (faces) corner 1 of face 1 is 0, not a vertex number from 1 to 3", "Moraquin:faceIndex"},
        {"vertex past the end", 6,
         [&] {
             // A 1 x 3 matrix is one face written as a row, the F x 3 form; the other single faces
             // here are 3 x 1 columns.
             return inputs(points(), matrix(1, 3, {1, 2, 4}));
         },
         "argument 2 (faces) corner 3 of face 1 is 4, not a vertex number from 1 to 3", "Moraquin:faceIndex"},
        {"fractional corner", 6,
         [&] {
             return inputs(points(), matrix(3, 1, {1, 2.5, 3}));
         },
         "argument 2 (faces) corner 2 of face 1 is 2.5, not a vertex number from 1 to 3", "Moraquin:faceIndex"},
        {"NaN corner", 6,
         [&] {
             return inputs(points(), matrix(3, 1, {1, 2, nan}));
         },
         "argument 2 (faces) corner 3 of face 1 is nan, not a vertex number from 1 to 3", "Moraquin:faceIndex"},
        {"two parameters", 6,
         [] {
             return square(row({1, 2}));
         },
         "argument 3 not defined properly:1,4 or 7 double vals", "Moraquin:parameterVector"},
        {"parameters as text", 6, [] { return square(text("20")); },
         "argument 3 not defined properly:1,4 or 7 double vals (it is not a real double array: convert it with "
         "double(...))",
         "Moraquin:parameterVector"},
        {"NaN parameter", 6, [nan] { return square(row({nan})); },
         "argument 3 value p1 = nan is not a usable number (it must be finite and within range)",
         "Moraquin:parameterValue"},
        {"weld as text", 6, [] { return square(row({}), text("yes")); },
         "argument 4 (weld) must be true, false, 1, 0 or []", "Moraquin:weldFlag"},
        {"weld of two values", 6,
         [] {
             // The empty row holds the third place and counts as no parameters, so the call gets
             // as far as checking the weld flag.
             return square(row({}), row({1, 1}));
         },
         "argument 4 (weld) must be true, false, 1, 0 or []", "Moraquin:weldFlag"},
    };
    const size_t baseline = hostless::live_allocations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Inputs and result live in this inner block, so both are released before the
            // allocations are counted after it.
            const host_fixtures::Inputs in = c.make();
            const hostless::CallResult result = call_mesh(in, c.outputs);
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.error, c.expected);
            EXPECT_EQ(result.identifier, c.identifier);
            // The lookup is also tried on the expected text itself, which ties the identifier to
            // the wording and not just to this call.
            EXPECT_EQ(error_identifier(c.expected), c.identifier);
            EXPECT_TRUE(result.outputs.empty());
            EXPECT_EQ(result.leaked_allocations, 0u);
        }
        EXPECT_EQ(hostless::live_allocations(), baseline);
    }
}

// The weld flag: true, 1 and a logical true weld; false, 0, [] and no fourth input do not. A grid
// cut into patches, welded, is the whole grid, and its results are those of the welded mesh
// given again without the flag.
TEST(MeshEntry, WeldFlagMergesCoincidentVerticesFirst)
{
    // A 21 x 21 grid cut into 2 x 2 patches of 11 x 11 vertices, with the seam vertices repeated
    // in each patch they touch. That makes 4 * 121 = 484 vertices for 441 positions. The height is
    // a smooth bump that peaks at 4 where x is 9 and y is 12.
    const fixtures::MeshData patches = fixtures::split_grid(21, 21, 2, 2, [](float x, float y) {
        return 4.0f / (1.0f + 0.05f * (x - 9) * (x - 9) + 0.05f * (y - 12) * (y - 12));
    });
    std::vector<double> points, faces;
    // Appending x, y and z point by point gives the column order of a 3 x N matrix.
    for (const auto& p : patches.points)
        points.insert(points.end(), p.begin(), p.end());
    for (const auto& t : patches.triangles)
        for (int corner : t)
            faces.push_back(corner + 1.0);
    // Makes new inputs for each case, always with an empty third one so that the flag comes
    // fourth. A null function leaves the fourth input out, which differs from passing [].
    const auto with_flag = [&](std::function<hostless::ArrayPtr()> flag) {
        auto in = inputs(matrix(3, patches.points.size(), points), matrix(3, patches.triangles.size(), faces), row({}));
        if (flag)
            in.arrays.push_back(flag());
        return in;
    };
    struct Case {
        const char* what;
        std::function<hostless::ArrayPtr()> flag;
        // The expected vertex count also tells the loop whether the case welds.
        size_t vertices;
    };
    const Case cases[] = {
        {"no fourth input", nullptr, 4u * 11u * 11u},
        {"[]", [] { return row({}); }, 4u * 11u * 11u},
        {"false", [] { return logical(false); }, 4u * 11u * 11u},
        {"0", [] { return row({0}); }, 4u * 11u * 11u},
        {"true", [] { return logical(true); }, 21u * 21u},
        {"1", [] { return row({1}); }, 21u * 21u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const host_fixtures::Inputs in = with_flag(c.flag);
        const hostless::CallResult result = call_mesh(in);
        ASSERT_FALSE(result.failed) << result.error;
        EXPECT_EQ(hostless::shape(result.outputs[0].get()), (hostless::Shape{3, c.vertices}));
        const bool welded = c.vertices == 21u * 21u;
        // 484 - 441 = 43 vertices disappear: 40 seam positions lose one extra copy each and the
        // centre, shared by four patches, loses three. A run shows either this warning or the one
        // about shared positions, never both.
        EXPECT_EQ(result.console.find("Warning: welded: 43 vertices merged") != std::string::npos, welded)
            << result.console;
        EXPECT_EQ(result.console.find("share their position with another vertex") != std::string::npos, !welded);
        if (!welded)
            continue;
        // The welded vertices and faces go back in with no third or fourth input, so equal outputs
        // mean that welding happens before the detection and changes nothing else.
        const auto again = inputs(copy_of(result.outputs[0].get()), copy_of(result.outputs[3].get()));
        const hostless::CallResult rebuilt = call_mesh(again);
        ASSERT_FALSE(rebuilt.failed) << rebuilt.error;
        expect_same_outputs(rebuilt, result, "the welded mesh given again");
    }
}
