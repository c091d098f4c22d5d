#pragma once

#include <vector>

#include "common/DetectionParams.h"
#include "mesh/MeshView.h"
#include "neighbourhood/VertexNeighbour.h"

namespace moraquin {

// Per scale, the largest response of every record that is not a single point (processed or
// not; a record without responses is skipped), 0 when none is positive.
std::vector<float> compute_scale_maxima(const DetectionParams& params, const VertexNeighbourVector& records);

// Divides every positive response of a record that is not a single point by its scale's
// maximum, where that maximum is positive.
void normalize_scale_maps(const DetectionParams& params, const std::vector<float>& scale_maxima,
                          VertexNeighbourVector& records);

// Marks every positive response of an active record that no active neighbour exceeds as a local
// maximum, then multiplies every active record's responses by its scale's weight: (1 - m)^2 for
// the mean m of the local maxima below 1, or 0 when there is none.
void weight_scale_maps(const MeshView& view, const DetectionParams& params, VertexNeighbourVector& records);

}  // namespace moraquin
