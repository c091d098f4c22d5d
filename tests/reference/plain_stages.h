#pragma once

// The per-vertex stage written out plainly, as a design without the library's data layout runs
// it: the reference the tests compare the library's stages with, and the baseline the benchmarks
// time them against.

#include <cstdint>
#include <vector>

#include "common/DetectionParams.h"
#include "mesh/MeshView.h"
#include "mesh/mesh_types.h"
#include "neighbourhood/VertexNeighbour.h"
#include "saliency/ring_gathering.h"

namespace moraquin {

// The ring gathering with one bucket per filter and a visit flag per vertex, all allocated for
// the seed alone, over the view's neighbour table: what the gathering must give whatever its data
// layout. Neighbours outside the mesh end the gathering in the first ring and are skipped after.
RingNeighbourhood plain_gather_rings(const MeshView& view, const std::vector<FilterSpec>& filters, int32_t seed);

// The same over OpenMesh's halfedges (every neighbour in circulation order, no view).
RingNeighbourhood plain_gather_rings(const TriMesh& mesh, const std::vector<FilterSpec>& filters, int32_t seed);

// The ring filters: every entry, every filter from its range's upward, one std::exp at a time,
// the positions read from the mesh; then the responses as the library forms them from the sums.
void plain_scale_map(const TriMesh& mesh, const RingNeighbourhood& rings, const DetectionParams& params,
                     VertexNeighbour& record);

// The record of a vertex with at least one edge, from the two above; false for a vertex the
// library gives the isolated record (no edge, or a neighbour outside the mesh).
bool plain_vertex_record(const TriMesh& mesh, const DetectionParams& params, int32_t vertex, VertexNeighbour& record);

}  // namespace moraquin
