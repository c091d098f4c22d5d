#include "diagnostics/coloured_mesh.h"

#include <charconv>
#include <exception>
#include <fstream>
#include <iostream>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "mesh/mesh_file_check.h"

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

// Writes the ASCII colour OFF text OpenMesh's writer gives for positions and vertex colours:
// "COFF", the counts, a line per vertex, "3 a b c" per face from the face's first halfedge on.
// The text is formatted into a buffer of about a mebibyte and written piece by piece, so that a
// large mesh needs no second copy of its file in memory. In text mode, as OpenMesh's writer opens
// an ASCII file: on Windows its lines end in CR LF too. Returns whether the whole text was written.
bool write_coloured_off(const TriMesh& mesh, const std::string& file_name)
{
    std::ofstream file(file_name, std::ios::out | std::ios::trunc);
    if (!file)
        return false;
    constexpr size_t piece = size_t(1) << 20;
    std::string text;
    text.reserve(piece + 256);
    auto write_if_full = [&]() {
        if (text.size() >= piece) {
            file.write(text.data(), static_cast<std::streamsize>(text.size()));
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
        const MeshColor& colour = mesh.color(vertex);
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
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    return !file.fail();
}

}  // namespace

bool write_coloured_mesh(const TriMesh& mesh, const std::string& file_name)
{
    bool written = false;
    try {
        // OFF files are formatted here, several times faster than through OpenMesh's stream
        // writer and byte for byte its text; other formats go to OpenMesh.
        if (lower_case_extension(file_name) == "off" && mesh.has_vertex_colors())
            written = write_coloured_off(mesh, file_name);
        else
            written = OpenMesh::IO::write_mesh(mesh, file_name, OpenMesh::IO::Options::VertexColor);
    } catch (const std::exception&) {
        written = false;
    }
    if (!written)
        std::cerr << "Error: cannot write mesh to " << file_name << std::endl;
    return written;
}

void paint_single_points(TriMesh& mesh, const VertexNeighbourVector& records)
{
    for (auto vertex : mesh.vertices())
        if (records[static_cast<size_t>(vertex.idx())].is_singlepoint)
            mesh.set_color(vertex, MeshColor(255, 255, 255));
}

bool write_boundary_zone(TriMesh& mesh, const MeshView& view, const std::vector<uint8_t>& zone,
                         const std::string& file_name)
{
    const MeshColor interior_colour(0, 0, 200);
    const MeshColor inhibited_colour(200, 0, 0);
    for (auto vertex : mesh.vertices()) {
        const int32_t v = vertex.idx();
        if (zone[static_cast<size_t>(v)])
            mesh.set_color(vertex, inhibited_colour);
        else if (!view.is_boundary(v))
            mesh.set_color(vertex, interior_colour);
    }
    return write_coloured_mesh(mesh, file_name);
}

bool write_isolated_vertices(TriMesh& mesh, const VertexNeighbourVector& records, const std::string& prefix,
                             const std::string& name, MeshColor colour)
{
    const MeshColor others(0, 0, 255);
    for (auto vertex : mesh.vertices())
        mesh.set_color(vertex, records[static_cast<size_t>(vertex.idx())].is_singlepoint ? colour : others);
    return write_coloured_mesh(mesh, prefix + name + "_isolated_vertices.off");
}

bool write_salient_vertices(TriMesh& mesh, const VertexNeighbourVector& records, const std::string& prefix,
                            const std::string& name, MeshColor colour)
{
    for (auto vertex : mesh.vertices())
        if (records[static_cast<size_t>(vertex.idx())].is_salientvertex)
            mesh.set_color(vertex, colour);
    return write_coloured_mesh(mesh, prefix + name + "_salient_vertices.off");
}
