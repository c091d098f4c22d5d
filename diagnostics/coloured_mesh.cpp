#include <exception>
#include <iostream>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "mesh/MyMesh.h"

bool MyMesh::write_coloured_mesh(const std::string& file_name)
{
    bool written = false;
    try {
        written = OpenMesh::IO::write_mesh(trimesh, file_name, OpenMesh::IO::Options::VertexColor);
    } catch (const std::exception&) {
        written = false;
    }
    if (!written)
        std::cerr << "Error: cannot write mesh to " << file_name << std::endl;
    return written;
}

bool MyMesh::write_isolated_vertices(const std::string& prefix, const std::string& name, MeshColor colour)
{
    const MeshColor others(0, 0, 255);
    for (auto vertex : trimesh.vertices())
        trimesh.set_color(vertex, vnv[vertex.idx()].is_singlepoint ? colour : others);
    return write_coloured_mesh(prefix + name + "_isolated_vertices.off");
}

bool MyMesh::write_salient_vertices(const std::string& prefix, const std::string& name, MeshColor colour)
{
    for (auto vertex : trimesh.vertices())
        if (vnv[vertex.idx()].is_salientvertex)
            trimesh.set_color(vertex, colour);
    return write_coloured_mesh(prefix + name + "_salient_vertices.off");
}
