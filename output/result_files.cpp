/*
 * Writes a detection Result in the forms a user can take away: a printed list of salient vertices,
 * a CSV table, a coloured PLY mesh and, when built with the viewer, a JSON summary and a page. The
 * CSV and PLY writers first call shape_problem, because they index the arrays by vertex without
 * further tests. Files are formatted first and put in place as a whole, while output to a stream
 * cannot be taken back. JSON and page share one conversion, page_data. Without the viewer,
 * functions of the same signatures only report why nothing was written.
 */
#include "output/result_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "common/number_text.h"
#include "common/parallel.h"
#include "common/parameter_defaults.h"
#include "common/whole_file.h"
#include "mesh/mesh_loading.h"
#include "mesh/openmesh_messages.h"
#ifdef MORAQUIN_WITH_VIEWER
#include "viewer/summary_json.h"
#include "viewer/viewer_page.h"
#endif

namespace moraquin {

// Replaces the map colour of salient vertices in the PLY file. Pure red is not among the viridis
// samples, so these vertices stand out at any saliency.
const std::array<unsigned char, 3> salient_colour = {255, 0, 0};

namespace {

// Viridis sampled at tenths; the map is linear between samples.
constexpr unsigned char viridis[11][3] = {
    {68, 1, 84},    {72, 36, 117},  {65, 68, 135},  {53, 95, 141},  {42, 120, 142}, {33, 145, 140},
    {34, 168, 132}, {68, 191, 112}, {122, 209, 81}, {189, 223, 38}, {253, 231, 37},
};

std::string cannot_write(const std::string& path, const std::string& reason)
{
    return "cannot write '" + path + "': " + reason;
}

// The thirteen names follow the order in which append_csv_rows puts its numbers; a column added in
// one place must be added in the other.
const char* const csv_header = "vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient,boundary\n";

// Rounds down, so ten coordinates count as three vertices. shape_problem catches this by comparing
// the size with 3 * vertices.
size_t vertex_count(const Result& result)
{
    return result.points.size() / 3;
}

// An index past the end reads as not set, so a flag array may be empty or short. This is why
// shape_problem does not test the flag arrays.
bool flag(const std::vector<uint8_t>& flags, size_t i)
{
    return i < flags.size() && flags[i] != 0;
}

// A number of a CSV row and the separator after it, at `out` (room for 32 characters); returns
// the end. to_chars with a precision writes what printf writes for it ("%.9g" of the float as a
// double), locale or not, several times faster: formatted by printf, the table had taken a sixth
// of a command-line run on every core.
char* put_csv_float(char* out, float value, char end)
{
    // to_chars gets 31 of the 32 characters, which leaves one for the separator. Nine digits of a
    // float need far less: -1.17549435e-38 takes 15. No zero byte is written, so the returned
    // pointer is the only mark of the end.
    char* const written = std::to_chars(out, out + 31, static_cast<double>(value), std::chars_format::general, 9).ptr;
    *written = end;
    return written + 1;
}

char* put_csv_integer(char* out, unsigned long long value, char end)
{
    char* const written = std::to_chars(out, out + 31, value).ptr;
    *written = end;
    return written + 1;
}

// Rows [begin, end) of the CSV (index, point, normal, colour, saliency, salient and boundary
// flags), each with its line end. A row is put together in a buffer and appended whole: a
// string append per number had cost about as much as formatting it.
void append_csv_rows(std::string& text, const Result& result, size_t begin, size_t end)
{
    // Thirteen numbers of at most 31 characters and their separators.
    char row[13 * 32];
    for (size_t i = begin; i < end; ++i) {
        // Each put call returns where the next one starts, so `out - row` is the length of the row
        // once the last number is in. The buffer is used again for the next row.
        char* out = put_csv_integer(row, i, ',');
        for (size_t axis = 0; axis < 3; ++axis)
            out = put_csv_float(out, result.points[3 * i + axis], ',');
        for (size_t axis = 0; axis < 3; ++axis)
            out = put_csv_float(out, result.normals[3 * i + axis], ',');
        // Colours are optional: a channel beyond the end of the array is written as 0, so a mesh
        // without colours gets 0,0,0 in each row.
        for (size_t channel = 0; channel < 3; ++channel)
            out = put_csv_integer(
                out, 3 * i + channel < result.colours.size() ? result.colours[3 * i + channel] : 0u, ',');
        out = put_csv_float(out, result.saliency[i], ',');
        out = put_csv_integer(out, flag(result.salient, i) ? 1u : 0u, ',');
        out = put_csv_integer(out, flag(result.boundary, i) ? 1u : 0u, '\n');
        text.append(row, static_cast<size_t>(out - row));
    }
}

// Rows per block of the CSV: about 200 KiB of text.
constexpr size_t csv_rows_per_block = 2048;

// The CSV's rows in blocks formatted by up to worker_count(threads) workers and handed to
// write(text) in order (write_blocks_in_order); false once write returns false.
template <class Write>
bool write_csv_rows(const Result& result, int threads, Write&& write)
{
    const size_t vertices = vertex_count(result);
    // Rounds up so that a last, partly filled block is counted. 5000 vertices give 7047 / 2048 = 3
    // blocks, the last with rows 4096 to 4999; no vertices give no block.
    const int32_t blocks = static_cast<int32_t>((vertices + csv_rows_per_block - 1) / csv_rows_per_block);
    // Stays false after the first failed write, and the && below then keeps later blocks from
    // being written after a gap.
    bool written = true;
    write_blocks_in_order(
        blocks, light_loop_workers(blocks, 2, threads),
        [&](int32_t block, std::string& text) {
            const size_t begin = static_cast<size_t>(block) * csv_rows_per_block;
            // 120 characters a row makes 245760 bytes, a little above the usual size of a block,
            // so the text seldom has to grow. Longer rows still fit, at the cost of a
            // reallocation.
            text.reserve(csv_rows_per_block * 120);
            append_csv_rows(text, result, begin, std::min(begin + csv_rows_per_block, vertices));
        },
        [&](const std::string& text) { written = written && write(text); });
    return written;
}

// Arrays that do not match the vertex count would be read past their end.
std::string shape_problem(const Result& result)
{
    // Only what is read without a bounds test is checked: points, normals, saliency and the
    // corners of faces. Colours and flags may be missing. An empty text means that no problem was
    // found.
    const size_t vertices = vertex_count(result);
    if (result.points.size() != 3 * vertices || result.normals.size() != 3 * vertices ||
        result.saliency.size() != vertices)
        return "the results do not cover every vertex";
    // The sign is tested before the cast, which would turn a negative corner into a huge index.
    for (const int32_t corner : result.faces)
        if (corner < 0 || static_cast<size_t>(corner) >= vertices)
            return "a face names a vertex that does not exist";
    return "";
}

#ifdef MORAQUIN_WITH_VIEWER
// The shortest decimal that reads back as `value`, as a double: 0.003f shows as 0.003, not as
// the double nearest to the float, 0.003000000026.
double shortest(float value)
{
    return std::strtod(shortest_text(value).c_str(), nullptr);
}

viewer::PageData page_data(const Result& result, const std::string& mesh_name)
{
    const Options& settings = result.settings;
    // Paired by position with parameter_defaults in the loop below, so the order here must be the
    // order of that table; a swap would show values under the wrong names.
    const double values[parameter_count] = {shortest(settings.epsilon_factor),
                                            shortest(settings.inhibition_ratio),
                                            shortest(settings.inhibition_radius_factor),
                                            static_cast<double>(settings.max_salient),
                                            shortest(settings.suppression_ratio),
                                            shortest(settings.suppression_radius_factor),
                                            static_cast<double>(settings.boundary_radius_factor)};
    viewer::PageData data;
    data.mesh_name = mesh_name;
    data.points = result.points;
    data.normals = result.normals;
    data.faces = result.faces;
    data.saliency = result.saliency;
    // Responses are passed on only when there is one for each scale of each vertex. Otherwise the
    // page data keeps its own default for them, and the rest is still filled in.
    if (result.responses.size() == viewer::kResponseScales * vertex_count(result))
        data.responses = result.responses;
    data.boundary = result.boundary;
    // Takes the ordered list of vertex indices, not the per-vertex flags that the CSV and PLY
    // writers use.
    data.salient = result.salient_order;
    for (size_t i = 0; i < parameter_count; ++i)
        data.parameters.emplace_back(parameter_defaults[i].name, values[i]);
    data.bbox_diagonal = result.bbox_diagonal;
    data.epsilon = result.epsilon;
    data.resolution_mean = result.resolution_mean;
    data.resolution_median = result.resolution_median;
    return data;
}
#endif

}  // namespace

// Prints one line per vertex in the order of salient_order: index, saliency, then x, y and z. The
// indices are used as they are, so each must lie within points and saliency.
void print_salient_summary(const Result& result, std::ostream& out)
{
    out << "salient vertices: " << result.salient_order.size() << "\n";
    char line[160];
    for (const int32_t vertex : result.salient_order) {
        const float* point = &result.points[3 * static_cast<size_t>(vertex)];
        std::snprintf(line, sizeof line, "%d %.9g %.9g %.9g %.9g\n", vertex,
                      static_cast<double>(result.saliency[static_cast<size_t>(vertex)]),
                      static_cast<double>(point[0]), static_cast<double>(point[1]), static_cast<double>(point[2]));
        out << line;
    }
    out.flush();
}

// `error` is set only on failure. A shape problem is found before the file is opened for writing.
bool write_results_csv(const Result& result, const std::string& path, std::string& error)
{
    if (const std::string problem = shape_problem(result); !problem.empty()) {
        error = cannot_write(path, problem);
        return false;
    }
    WholeFile file(path, true);
    file.write(csv_header);
    // The result of the writes is not looked at here; whether the table was written is learned
    // from commit below.
    write_csv_rows(result, result.settings.threads, [&](const std::string& text) { return file.write(text); });
    std::string reason;
    if (!file.commit(reason)) {
        error = cannot_write(path, reason);
        return false;
    }
    return true;
}

// Gives no reason for a failure, and part of the table may already have gone out when it returns
// false. Only a shape problem is sure to leave the stream untouched.
bool write_results_csv(const Result& result, std::ostream& out)
{
    if (!shape_problem(result).empty())
        return false;
    out << csv_header;
    write_csv_rows(result, result.settings.threads, [&](const std::string& text) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(out);
    });
    // Flushing before the last test brings out a failure that would otherwise stay hidden in the
    // stream's buffer.
    out.flush();
    return static_cast<bool>(out);
}

// Blends the two samples on either side of the fraction. 0.25 gives position 2.5, so halfway
// between samples 2 and 3: {65, 68, 135} and {53, 95, 141} make {59, 82, 138}.
std::array<unsigned char, 3> colour_map(float fraction)
{
    // NaN is replaced first because clamp lets it through and converting it to int is undefined.
    const float position = (std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f)) * 10.0f;
    // Held at 9 so that lower + 1 stays inside the table. A fraction of 1 has position 10, lower 9
    // and weight 1, which gives exactly the last sample.
    const int lower = std::min(9, static_cast<int>(position));
    const float weight = position - static_cast<float>(lower);
    std::array<unsigned char, 3> colour{};
    for (int channel = 0; channel < 3; ++channel) {
        const float from = viridis[lower][channel];
        const float to = viridis[lower + 1][channel];
        colour[channel] = static_cast<unsigned char>(std::lround(from + (to - from) * weight));
    }
    return colour;
}

// Builds a mesh from the result, adds normals, colours and three properties per vertex, formats it
// in memory and then writes the bytes. The mesh's vertex indices are used directly as indices into
// the result's arrays.
bool write_saliency_ply(const Result& result, const std::string& path, std::string& error)
{
    if (const std::string problem = shape_problem(result); !problem.empty()) {
        error = cannot_write(path, problem);
        return false;
    }
    const size_t vertices = vertex_count(result);
    // The mesh as it was detected on: the result's points, faces and normals.
    TriMesh mesh;
    std::string reason;
    std::vector<std::string> ignored;
    if (!build_mesh(result.points.data(), vertices, result.faces.data(), result.faces.size() / 3, mesh, &reason,
                    &ignored)) {
        error = cannot_write(path, reason);
        return false;
    }
    // Infinite and NaN values are left out, as one infinity would push all finite values to the
    // bottom of the map. The start at 0 means that `largest` stays 0 when no value is positive.
    float largest = 0.0f;
    for (const float value : result.saliency)
        if (std::isfinite(value))
            largest = std::max(largest, value);
    OpenMesh::VPropHandleT<float> quality;
    OpenMesh::VPropHandleT<unsigned char> salient;
    OpenMesh::VPropHandleT<unsigned char> boundary;
    mesh.add_property(quality, "quality");
    mesh.add_property(salient, "salient");
    mesh.add_property(boundary, "boundary");
    // OpenMesh writes a custom property only if it is persistent and the Custom option is given,
    // so both are needed for these three to reach the file under their names.
    mesh.property(quality).set_persistent(true);
    mesh.property(salient).set_persistent(true);
    mesh.property(boundary).set_persistent(true);
    for (auto vertex : mesh.vertices()) {
        const size_t i = static_cast<size_t>(vertex.idx());
        const float value = result.saliency[i];
        mesh.set_normal(vertex, TriMesh::Normal(result.normals[3 * i], result.normals[3 * i + 1],
                                                result.normals[3 * i + 2]));
        // The saliency is stored unscaled; only the colour is relative to the largest value.
        mesh.property(quality, vertex) = value;
        mesh.property(salient, vertex) = flag(result.salient, i) ? 1 : 0;
        mesh.property(boundary, vertex) = flag(result.boundary, i) ? 1 : 0;
        // Salient vertices take their fixed colour whatever their value. Others are scaled: with a
        // largest value of 0.8, 0.2 becomes 0.25. The test of `largest` avoids dividing by zero,
        // and the whole mesh then gets the lowest colour.
        const auto colour = flag(result.salient, i) ? salient_colour
                            : largest > 0.0f        ? colour_map(value / largest)
                                                    : colour_map(0.0f);
        mesh.set_color(vertex, MeshColor(colour[0], colour[1], colour[2]));
    }
    OpenMesh::IO::Options options = OpenMesh::IO::Options::Binary | OpenMesh::IO::Options::LSB |
                                    OpenMesh::IO::Options::VertexNormal | OpenMesh::IO::Options::VertexColor |
                                    OpenMesh::IO::Options::Custom;
    // Into memory first, so that the file is written whole or not at all.
    std::ostringstream bytes;
    bool formatted = false;
    {
        OpenMeshMessages messages;
        formatted = OpenMesh::IO::write_mesh(mesh, bytes, ".ply", options);
    }
    if (!formatted) {
        error = cannot_write(path, "the PLY writer failed");
        return false;
    }
    if (!write_whole_file(path, bytes.str(), reason)) {
        error = cannot_write(path, reason);
        return false;
    }
    return true;
}

#ifdef MORAQUIN_WITH_VIEWER
bool viewer_pages_available()
{
    return viewer::viewer_available();
}

// Uses the same page_data as write_result_page, so summary and page start from the same values; a
// new field has to be added only there.
bool write_result_json(const Result& result, const std::string& mesh_name, const std::string& path,
                       std::string& error)
{
    return viewer::write_summary_json(page_data(result, mesh_name), path, error);
}

bool write_result_page(const Result& result, const std::string& mesh_name, const std::string& path,
                       std::string& error)
{
    return viewer::write_viewer_page(page_data(result, mesh_name), path, error);
}

bool write_result_json(const Result& result, const std::string& mesh_name, std::ostream& out, std::string& error)
{
    // The text is complete before anything goes to `out`, so a failed conversion leaves the stream
    // untouched.
    std::string text;
    if (!viewer::summary_json_text(page_data(result, mesh_name), text, error))
        return false;
    // The flush makes the test below cover the actual output, not just the copy into the buffer.
    out << text << std::flush;
    if (!out)
        error = "cannot write the JSON summary to standard output";
    return static_cast<bool>(out);
}
#else
namespace {
// Shared by the three writers below, which put their own beginning in front of it.
const char* const not_built =
    "this moraquin was built without the viewer (nlohmann-json or zlib was missing when it was built)";
}  // namespace

// Lets callers ask beforehand whether the JSON and page writers can work; in this build they
// always fail.
bool viewer_pages_available()
{
    return false;
}

// Leaves any file at `path` as it is. The signature is that of the viewer build, so callers need
// no conditional code and learn of the gap from `error`.
bool write_result_json(const Result&, const std::string&, const std::string& path, std::string& error)
{
    error = cannot_write(path, not_built);
    return false;
}

bool write_result_page(const Result&, const std::string&, const std::string& path, std::string& error)
{
    error = cannot_write(path, not_built);
    return false;
}

// There is no path to name here, so the message is put together without cannot_write. Nothing goes
// to the stream.
bool write_result_json(const Result&, const std::string&, std::ostream&, std::string& error)
{
    error = std::string("cannot write the JSON summary: ") + not_built;
    return false;
}
#endif

}  // namespace moraquin
