/*
 * Turns the detector's per-vertex records into a ranked text list, a CSV and a coloured PLY. A
 * record's position in the vector is its vertex index, and the boundary zone is indexed the same
 * way. Both CSV writers share csv_header and csv_row, so a file and a stream get the same text.
 * The file writers return false with a complete error line; write_saliency_ply also changes the
 * mesh it is given.
 */
#include "cli/result_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/System/omstream.hh>

// Pure red does not occur in the colour map, so a salient vertex cannot be mistaken for a high
// saliency value.
const std::array<unsigned char, 3> salient_colour = {255, 0, 0};

namespace {

// Viridis sampled at tenths; the map is linear between samples.
constexpr unsigned char viridis[11][3] = {
    {68, 1, 84},    {72, 36, 117},  {65, 68, 135},  {53, 95, 141},  {42, 120, 142}, {33, 145, 140},
    {34, 168, 132}, {68, 191, 112}, {122, 209, 81}, {189, 223, 38}, {253, 231, 37},
};

// Lets a unique_ptr own the file, so an early return still closes it.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Takes the error number as an argument so that callers can save errno before another call changes
// it.
std::string cannot_write(const std::string& path, int error_number)
{
    return "moraquin: cannot write '" + path + "': " + std::strerror(error_number);
}

}  // namespace

std::vector<int32_t> salient_vertices_in_order(const VertexNeighbourVector& records)
{
    std::vector<int32_t> salient;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].is_salientvertex)
            salient.push_back(static_cast<int32_t>(i));
    // Highest saliency first; the stable sort keeps equal values in index order. Salient vertices
    // 0, 1, 2 with values 0.5, 0.9, 0.5 come out as 1, 0, 2.
    std::stable_sort(salient.begin(), salient.end(),
                     [&](int32_t a, int32_t b) { return records[a].United_scalevalue > records[b].United_scalevalue; });
    return salient;
}

void print_salient_summary(const VertexNeighbourVector& records, std::ostream& out)
{
    const std::vector<int32_t> salient = salient_vertices_in_order(records);
    out << "salient vertices: " << salient.size() << "\n";
    char line[160];
    for (const int32_t vertex : salient) {
        const VertexNeighbour& record = records[vertex];
        // Index, saliency, then position. Nine significant digits are enough to read a float back
        // exactly.
        std::snprintf(line, sizeof line, "%d %.9g %.9g %.9g %.9g\n", vertex,
                      static_cast<double>(record.United_scalevalue), static_cast<double>(record.seed.point[0]),
                      static_cast<double>(record.seed.point[1]), static_cast<double>(record.seed.point[2]));
        out << line;
    }
    out.flush();
}

namespace {

// The 13 names must stay in step with the format string in csv_row, which has one conversion for
// each.
const char* const csv_header = "vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient,boundary\n";

// One row of the CSV, with its line end.
std::string csv_row(const VertexNeighbourVector& records, const std::vector<uint8_t>& boundary_zone, size_t i)
{
    const VertexSeed& seed = records[i].seed;
    char row[512];
    // A boundary zone shorter than the records, or empty, counts as "not in the zone": the index
    // is tested before the element is read, and the column gets 0.
    std::snprintf(row, sizeof row, "%zu,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%u,%u,%u,%.9g,%d,%d\n", i,
                  static_cast<double>(seed.point[0]), static_cast<double>(seed.point[1]),
                  static_cast<double>(seed.point[2]), static_cast<double>(seed.normals[0]),
                  static_cast<double>(seed.normals[1]), static_cast<double>(seed.normals[2]),
                  static_cast<unsigned>(seed.color[0]), static_cast<unsigned>(seed.color[1]),
                  static_cast<unsigned>(seed.color[2]), static_cast<double>(records[i].United_scalevalue),
                  records[i].is_salientvertex ? 1 : 0, i < boundary_zone.size() && boundary_zone[i] ? 1 : 0);
    return row;
}

}  // namespace

bool write_results_csv(const VertexNeighbourVector& records, const std::vector<uint8_t>& boundary_zone,
                       const std::string& path, std::string& error)
{
    // Mode "w" empties an existing file at once, so a later failure leaves a partial file and not
    // the old one.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
    if (!file) {
        error = cannot_write(path, errno);
        return false;
    }
    std::fputs(csv_header, file.get());
    for (size_t i = 0; i < records.size(); ++i)
        std::fputs(csv_row(records, boundary_zone, i).c_str(), file.get());
    // A full disk shows only when the buffer is flushed.
    const bool failed = std::ferror(file.get()) != 0;
    // Saved now because fclose may change errno.
    const int error_number = errno;
    // release() gives up ownership so the file is not closed a second time. fclose stands first in
    // the condition, so it runs even when a write has already failed; in that case the saved
    // number is reported.
    if (std::fclose(file.release()) != 0 || failed) {
        error = cannot_write(path, failed ? error_number : errno);
        return false;
    }
    return true;
}

bool write_results_csv(const VertexNeighbourVector& records, const std::vector<uint8_t>& boundary_zone,
                       std::ostream& out)
{
    out << csv_header;
    for (size_t i = 0; i < records.size(); ++i)
        out << csv_row(records, boundary_zone, i);
    // Flushing before the test brings out errors still hidden in the buffer. A stream that had
    // already failed on entry also gives false.
    out.flush();
    return static_cast<bool>(out);
}

std::array<unsigned char, 3> colour_map(float fraction)
{
    // Values outside 0 to 1 are clamped to the ends. For 0.25 the position is 2.5: halfway between
    // samples 2 and 3, which gives (59, 82, 138).
    const float position = std::clamp(fraction, 0.0f, 1.0f) * 10.0f;
    // The limit of 9 keeps lower + 1 inside the table: a fraction of 1 gives position 10, so lower
    // 9 with weight 1, which is the last sample.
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

// Call this only when the mesh's points, normals and colours may be overwritten; the three added
// properties also stay on it afterwards.
bool write_saliency_ply(MyMesh& mesh, const std::vector<uint8_t>& boundary_zone, const std::string& path,
                        std::string& error)
{
    TriMesh& trimesh = mesh.trimesh;
    const VertexNeighbourVector& records = mesh.vnv;
    // The loop below reads records by vertex index, so a shorter vector would be read past its
    // end.
    if (records.size() != trimesh.n_vertices()) {
        error = "moraquin: cannot write '" + path + "': the results do not cover every vertex";
        return false;
    }

    // Starting from zero means that a mesh without positive saliency keeps 0, which the colour
    // choice tests for.
    float largest = 0.0f;
    for (const auto& record : records)
        largest = std::max(largest, record.United_scalevalue);

    OpenMesh::VPropHandleT<float> quality;
    OpenMesh::VPropHandleT<unsigned char> salient;
    OpenMesh::VPropHandleT<unsigned char> boundary;
    // A property left by an earlier call is found by name and used again, so writing the same mesh
    // twice does not add duplicates.
    if (!trimesh.get_property_handle(quality, "quality"))
        trimesh.add_property(quality, "quality");
    if (!trimesh.get_property_handle(salient, "salient"))
        trimesh.add_property(salient, "salient");
    if (!trimesh.get_property_handle(boundary, "boundary"))
        trimesh.add_property(boundary, "boundary");
    // OpenMesh writes custom properties only if they are marked persistent.
    trimesh.property(quality).set_persistent(true);
    trimesh.property(salient).set_persistent(true);
    trimesh.property(boundary).set_persistent(true);
    const std::vector<uint8_t>& zone = boundary_zone;

    for (auto vertex : trimesh.vertices()) {
        const VertexNeighbour& record = records[static_cast<size_t>(vertex.idx())];
        const VertexSeed& seed = record.seed;
        // Positions and normals come from the records, so the PLY holds the same values as the
        // CSV.
        trimesh.set_point(vertex, TriMesh::Point(seed.point[0], seed.point[1], seed.point[2]));
        trimesh.set_normal(vertex, TriMesh::Normal(seed.normals[0], seed.normals[1], seed.normals[2]));
        trimesh.property(quality, vertex) = record.United_scalevalue;
        trimesh.property(salient, vertex) = record.is_salientvertex ? 1 : 0;
        const size_t index = static_cast<size_t>(vertex.idx());
        trimesh.property(boundary, vertex) = index < zone.size() && zone[index] ? 1 : 0;
        // Red takes precedence; other vertices are coloured relative to the largest value, salient
        // ones included. With a largest value of 4, a saliency of 1 maps to 0.25. The test for a
        // positive largest value prevents a division by zero.
        const auto colour = record.is_salientvertex ? salient_colour
                            : largest > 0.0f        ? colour_map(record.United_scalevalue / largest)
                                                    : colour_map(0.0f);
        trimesh.set_color(vertex, MeshColor(colour[0], colour[1], colour[2]));
    }

    // Checked up front so that the error names the reason; OpenMesh's own complaint is muted.
    if (std::unique_ptr<std::FILE, FileCloser> probe(std::fopen(path.c_str(), "ab")); !probe) {
        // The probe opens in append mode, which keeps an existing file's content and creates a
        // missing file.
        error = cannot_write(path, errno);
        return false;
    }
    // Custom is what brings quality, salient and boundary into the file; without it only the
    // standard vertex data would be stored.
    OpenMesh::IO::Options options = OpenMesh::IO::Options::Binary | OpenMesh::IO::Options::LSB |
                                    OpenMesh::IO::Options::VertexNormal | OpenMesh::IO::Options::VertexColor |
                                    OpenMesh::IO::Options::Custom;
    omerr().disable();
    // write_mesh chooses the format from the path's extension, so the path has to end in .ply for
    // a PLY.
    const bool written = OpenMesh::IO::write_mesh(trimesh, path, options);
    // Switched on again before the result is examined, so that a failed write does not leave
    // OpenMesh's error stream muted for later meshes.
    omerr().enable();
    if (!written) {
        error = "moraquin: cannot write '" + path + "': the PLY writer failed";
        return false;
    }
    return true;
}
