#include "diagnostics/coloured_mesh.h"

#include <exception>
#include <iostream>

#include <OpenMesh/Core/IO/MeshIO.hh>

bool write_coloured_mesh(const TriMesh& mesh, const std::string& file_name)
{
    bool written = false;
    try {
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
