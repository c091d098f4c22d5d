#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pipeline/MyMesh.h"

// The salient vertices in the order the selection picks them: descending saliency, ties to the
// lower index.
std::vector<int32_t> salient_vertices_in_order(const VertexNeighbourVector& records);

// The short result after the detector's messages: the number of salient vertices, then one line
// per salient vertex in selection order with its index, saliency and position.
void print_salient_summary(const VertexNeighbourVector& records, std::ostream& out);

// Writes one CSV row per record (index, point, normal, colour, saliency, salient flag, boundary
// zone flag) under the header `vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient,boundary`, floats as
// %.9g so that they read back exactly. `boundary_zone` holds 1 for each vertex in the boundary
// zone (MyMesh::boundary_zone()); vertices past its end are outside. Returns false with `error`
// naming the file when it cannot be written.
bool write_results_csv(const VertexNeighbourVector& records, const std::vector<uint8_t>& boundary_zone,
                       const std::string& path, std::string& error);

// The same text to `out`; false when the stream fails.
bool write_results_csv(const VertexNeighbourVector& records, const std::vector<uint8_t>& boundary_zone,
                       std::ostream& out);

// A point of the viridis colour map, `fraction` clamped to [0, 1].
std::array<unsigned char, 3> colour_map(float fraction);

// The colour of salient vertices in the PLY file, apart from every colour of the map.
extern const std::array<unsigned char, 3> salient_colour;

// Writes `mesh` as binary little-endian PLY: positions and normals of the records, faces, the
// saliency as the float vertex property `quality`, the flag as the uchar property `salient`, the
// boundary zone (1 for each vertex in it, as MyMesh::boundary_zone() gives it) as the uchar property `boundary` and
// colours showing the saliency on the colour map (relative to the largest), salient vertices in `salient_colour`.
// Recolours the mesh and adds the three properties to it. Returns false with `error` naming the
// file when it cannot be written.
bool write_saliency_ply(MyMesh& mesh, const std::vector<uint8_t>& boundary_zone, const std::string& path,
                        std::string& error);
