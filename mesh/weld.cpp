/*
 * Merges vertices whose positions are bitwise equal, and counts the boundary vertices that share a
 * position with another vertex. Both functions key a hash table by the bits of the three
 * coordinates, which position_bits takes from the mesh. The weld collects the kept positions and
 * the renumbered triangles in arrays of its own, so the old mesh is no longer needed once
 * build_mesh replaces it. The count only reads the mesh.
 */
#include "mesh/weld.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "mesh/mesh_loading.h"

namespace moraquin {

namespace {

// A position by the bits of its three floats: -0 and 0 are two positions, as are two NaNs.
using PositionBits = std::array<uint32_t, 3>;

struct PositionHash {
    size_t operator()(const PositionBits& bits) const
    {
        // Each word is mixed in before the multiplication, so the order of the axes matters and
        // swapped coordinates generally hash differently.
        uint64_t hash = 1469598103934665603ull;
        for (uint32_t word : bits)
            hash = (hash ^ word) * 1099511628211ull;
        return static_cast<size_t>(hash);
    }
};

PositionBits position_bits(const TriMesh& mesh, TriMesh::VertexHandle vertex)
{
    const auto& point = mesh.point(vertex);
    PositionBits bits;
    for (size_t axis = 0; axis < 3; ++axis)
        std::memcpy(&bits[axis], &point[static_cast<int>(axis)], sizeof(uint32_t));
    return bits;
}

}  // namespace

void weld_coincident_vertices(TriMesh& mesh, WeldReport& report, std::vector<std::string>* reader_notes, int threads)
{
    const size_t vertex_count = mesh.n_vertices();
    std::unordered_map<PositionBits, int32_t, PositionHash> first_at;
    first_at.reserve(vertex_count);
    std::vector<int32_t> welded_index(vertex_count);
    std::vector<float> points;
    points.reserve(3 * vertex_count);
    for (const auto vertex : mesh.vertices()) {
        // The index offered is that of the next kept vertex; try_emplace ignores it when the
        // position is already known. Positions A, B, A, C give welded_index 0, 1, 0, 2 and three
        // kept points.
        const auto [found, added] =
            first_at.try_emplace(position_bits(mesh, vertex), static_cast<int32_t>(points.size() / 3));
        if (added) {
            const auto& point = mesh.point(vertex);
            points.insert(points.end(), {point[0], point[1], point[2]});
        }
        welded_index[static_cast<size_t>(vertex.idx())] = found->second;
    }

    std::vector<int32_t> faces;
    faces.reserve(3 * mesh.n_faces());
    size_t dropped = 0;
    for (size_t f = 0; f < mesh.n_faces(); ++f) {
        const auto [corner_count, corners] = face_vertex_indices(mesh, static_cast<int32_t>(f));
        std::array<int32_t, 3> welded{};
        for (size_t k = 0; k < 3 && k < static_cast<size_t>(corner_count); ++k)
            welded[k] = welded_index[static_cast<size_t>(corners[k])];
        // With that numbering face (0, 1, 2) becomes (0, 1, 0) and is dropped, while (2, 1, 3)
        // becomes (0, 1, 2) and stays.
        if (corner_count != 3 || welded[0] == welded[1] || welded[1] == welded[2] || welded[0] == welded[2]) {
            ++dropped;
            continue;
        }
        faces.insert(faces.end(), welded.begin(), welded.end());
    }

    // Every position is finite and there is a vertex, so the build cannot be refused.
    build_mesh(points.data(), points.size() / 3, faces.data(), faces.size() / 3, mesh, nullptr, reader_notes, threads);
    // vertex_count dates from before the rebuild and n_vertices from after it: 4 - 3 = 1 in the
    // example.
    report.merged_vertices = vertex_count - mesh.n_vertices();
    report.dropped_faces = dropped;
}

size_t coincident_boundary_vertices(const TriMesh& mesh)
{
    // OpenMesh also reports a vertex without faces as a boundary vertex, so isolated ones are
    // excluded here.
    const auto on_boundary = [&mesh](TriMesh::VertexHandle vertex) {
        return mesh.is_boundary(vertex) && !mesh.is_isolated(vertex);
    };
    // A closed mesh, the common case, needs no position table.
    const auto vertices = mesh.vertices();
    if (std::none_of(vertices.begin(), vertices.end(), on_boundary))
        return 0;
    std::unordered_map<PositionBits, uint32_t, PositionHash> sharing;
    sharing.reserve(mesh.n_vertices());
    // Interior and isolated vertices are tallied too, so a boundary vertex counts whatever kind of
    // vertex it coincides with. Two boundary vertices at one position add 2.
    for (const auto vertex : mesh.vertices())
        ++sharing[position_bits(mesh, vertex)];
    size_t count = 0;
    for (const auto vertex : mesh.vertices())
        if (on_boundary(vertex) && sharing[position_bits(mesh, vertex)] > 1)
            ++count;
    return count;
}

}  // namespace moraquin
