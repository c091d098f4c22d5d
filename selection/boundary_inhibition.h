#pragma once

#include <cstdint>
#include <vector>

#include "common/DetectionParams.h"
#include "mesh/MeshView.h"
#include "neighbourhood/VertexNeighbour.h"

namespace moraquin {

// The zone around the mesh boundaries: for each boundary vertex in index order, its region of
// radius boundary_radius_factor x resolution_median (a negative factor read as the unsigned
// number with the same bits). Sets is_boundary_inhibited of every vertex of a region (and clears
// none) and returns, per vertex, whether it lies in one of these regions.
std::vector<uint8_t> inhibit_boundary(const MeshView& view, const DetectionParams& params, float resolution_median,
                                      VertexNeighbourVector& records);

}  // namespace moraquin
