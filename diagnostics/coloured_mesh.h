#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/MeshView.h"
#include "mesh/mesh_types.h"
#include "neighbourhood/VertexNeighbour.h"

namespace moraquin {

// One colour per vertex, red, green, blue: the colours of a coloured copy of the mesh.
using VertexColours = std::vector<MeshColor>;

// The mesh's own vertex colours (black where it has none).
VertexColours colours_of(const TriMesh& mesh);

// Writes the whole mesh with `colours` (and nothing else besides positions and faces), whole or
// not at all, the format following the extension: .off as the ASCII colour OFF that OpenMesh's
// writer gives, byte for byte; other extensions through OpenMesh's writer. False with `reason`
// when the file cannot be written whole; prints nothing. An OFF file's text is formatted on up to
// worker_count(threads) workers (DetectionParams::threads' meaning), the same bytes for any count.
bool write_coloured_mesh(const TriMesh& mesh, const VertexColours& colours, const std::string& file_name,
                         std::string& reason, int threads = 1);

// The detector's views, each repainting `colours` in place:
// single points white, as the per-vertex stage leaves them;
void paint_single_points(VertexColours& colours, const VertexNeighbourVector& records);
// the boundary zone (200, 0, 0) and every other interior vertex (0, 0, 200), a boundary vertex
// outside the zone keeping its colour;
void paint_boundary_zone(VertexColours& colours, const MeshView& view, const std::vector<uint8_t>& zone);
// single points `colour` and every other vertex (0, 0, 255);
void paint_isolated_vertices(VertexColours& colours, const VertexNeighbourVector& records, MeshColor colour);
// the salient vertices `colour`, every other colour kept.
void paint_salient_vertices(VertexColours& colours, const VertexNeighbourVector& records, MeshColor colour);

}  // namespace moraquin
