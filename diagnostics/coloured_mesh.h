#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/MeshView.h"
#include "mesh/mesh_types.h"
#include "neighbourhood/VertexNeighbour.h"

// Writes the whole mesh with its vertex colours (and nothing else besides positions and faces),
// the format following the extension: .off as the ASCII colour OFF that OpenMesh's writer gives,
// byte for byte; other extensions through OpenMesh's writer. On failure (the file cannot be
// opened or written whole) prints "Error: cannot write mesh to <file_name>" on standard error and
// returns false.
bool write_coloured_mesh(const TriMesh& mesh, const std::string& file_name);

// Paints the vertices of single-point records white, as the per-vertex stage leaves them.
void paint_single_points(TriMesh& mesh, const VertexNeighbourVector& records);

// Paints the boundary zone, zone vertices (200, 0, 0) and every other interior vertex
// (0, 0, 200), a boundary vertex outside the zone keeping its colour, then writes the mesh to
// `file_name` as write_coloured_mesh does.
bool write_boundary_zone(TriMesh& mesh, const MeshView& view, const std::vector<uint8_t>& zone,
                         const std::string& file_name);

// Paints single points `colour` and every other vertex (0, 0, 255), then writes
// <prefix><name>_isolated_vertices.off.
bool write_isolated_vertices(TriMesh& mesh, const VertexNeighbourVector& records, const std::string& prefix,
                             const std::string& name, MeshColor colour);

// Paints the salient vertices `colour`, keeping every other colour, then writes
// <prefix><name>_salient_vertices.off.
bool write_salient_vertices(TriMesh& mesh, const VertexNeighbourVector& records, const std::string& prefix,
                            const std::string& name, MeshColor colour);
