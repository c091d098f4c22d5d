#include "diagnostics/coloured_mesh.h"

#include <charconv>
#include <exception>
#include <new>
#include <sstream>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "common/whole_file.h"
#include "mesh/mesh_file_check.h"
#include "mesh/openmesh_messages.h"

namespace moraquin {

namespace {

void append_float(std::string& text, float value)
{
    // Six significant digits as %g writes them, which is how a default stream writes a float.
    char digits[32];
    const std::to_chars_result written =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    text.append(digits, written.ptr);
}

void append_integer(std::string& text, long long value)
{
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, written.ptr);
}

// The ASCII colour OFF text OpenMesh's writer gives for positions and vertex colours: "COFF",
// the counts, a line per vertex, "3 a b c" per face from the face's first halfedge on. Formatted
// into a buffer of about a mebibyte and written piece by piece, so that a large mesh needs no
// second copy of its file in memory. In text mode, as OpenMesh's writer opens an ASCII file: on
// Windows its lines end in CR LF too.
bool write_coloured_off(const TriMesh& mesh, const VertexColours& colours, const std::string& file_name,
                        std::string& reason)
{
    WholeFile file(file_name, true);
    constexpr size_t piece = size_t(1) << 20;
    std::string text;
    text.reserve(piece + 256);
    auto write_if_full = [&]() {
        if (text.size() >= piece) {
            file.write(text);
            text.clear();
        }
    };
    text = "COFF\n";
    append_integer(text, static_cast<long long>(mesh.n_vertices()));
    text += ' ';
    append_integer(text, static_cast<long long>(mesh.n_faces()));
    text += " 0\n";
    for (const auto vertex : mesh.vertices()) {
        const TriMesh::Point& point = mesh.point(vertex);
        const MeshColor& colour = colours[static_cast<size_t>(vertex.idx())];
        for (int axis = 0; axis < 3; ++axis) {
            if (axis > 0)
                text += ' ';
            append_float(text, point[axis]);
        }
        for (int channel = 0; channel < 3; ++channel) {
            text += ' ';
            append_integer(text, colour[channel]);
        }
        text += '\n';
        write_if_full();
    }
    for (const auto face : mesh.faces()) {
        text += '3';
        for (auto corner = mesh.cfv_iter(face); corner.is_valid(); ++corner) {
            text += ' ';
            append_integer(text, corner->idx());
        }
        text += '\n';
        write_if_full();
    }
    file.write(text);
    return file.commit(reason);
}

// Other formats through OpenMesh's writer, into memory first so that the file is written whole.
bool write_through_openmesh(const TriMesh& mesh, const VertexColours& colours, const std::string& file_name,
                            std::string& reason)
{
    TriMesh coloured = mesh;
    coloured.request_vertex_colors();
    for (const auto vertex : coloured.vertices())
        coloured.set_color(vertex, colours[static_cast<size_t>(vertex.idx())]);
    std::ostringstream bytes;
    bool written = false;
    {
        OpenMeshMessages messages;
        written = OpenMesh::IO::write_mesh(coloured, bytes, "." + lower_case_extension(file_name),
                                           OpenMesh::IO::Options::VertexColor);
    }
    if (!written) {
        reason = "OpenMesh cannot write this format";
        return false;
    }
    return write_whole_file(file_name, bytes.str(), reason);
}

}  // namespace

VertexColours colours_of(const TriMesh& mesh)
{
    VertexColours colours(mesh.n_vertices(), MeshColor(0, 0, 0));
    if (mesh.has_vertex_colors())
        for (const auto vertex : mesh.vertices())
            colours[static_cast<size_t>(vertex.idx())] = mesh.color(vertex);
    return colours;
}

bool write_coloured_mesh(const TriMesh& mesh, const VertexColours& colours, const std::string& file_name,
                         std::string& reason)
{
    if (colours.size() != mesh.n_vertices()) {
        reason = "one colour per vertex is needed";
        return false;
    }
    try {
        // OFF files are formatted here, several times faster than through OpenMesh's stream
        // writer and byte for byte its text.
        if (lower_case_extension(file_name) == "off")
            return write_coloured_off(mesh, colours, file_name, reason);
        return write_through_openmesh(mesh, colours, file_name, reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    } catch (const std::exception& error) {
        reason = error.what();
    }
    return false;
}

void paint_single_points(VertexColours& colours, const VertexNeighbourVector& records)
{
    for (size_t v = 0; v < colours.size(); ++v)
        if (records[v].is_singlepoint)
            colours[v] = MeshColor(255, 255, 255);
}

void paint_boundary_zone(VertexColours& colours, const MeshView& view, const std::vector<uint8_t>& zone)
{
    const MeshColor interior_colour(0, 0, 200);
    const MeshColor inhibited_colour(200, 0, 0);
    for (size_t v = 0; v < colours.size(); ++v) {
        if (zone[v])
            colours[v] = inhibited_colour;
        else if (!view.is_boundary(static_cast<int32_t>(v)))
            colours[v] = interior_colour;
    }
}

void paint_isolated_vertices(VertexColours& colours, const VertexNeighbourVector& records, MeshColor colour)
{
    const MeshColor others(0, 0, 255);
    for (size_t v = 0; v < colours.size(); ++v)
        colours[v] = records[v].is_singlepoint ? colour : others;
}

void paint_salient_vertices(VertexColours& colours, const VertexNeighbourVector& records, MeshColor colour)
{
    for (size_t v = 0; v < colours.size(); ++v)
        if (records[v].is_salientvertex)
            colours[v] = colour;
}

}  // namespace moraquin
