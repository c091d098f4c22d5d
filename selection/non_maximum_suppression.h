#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "common/DetectionParams.h"
#include "mesh/MeshView.h"
#include "neighbourhood/VertexNeighbour.h"

namespace moraquin {

// Greedy selection of the salient vertices. Candidates are the active records outside the
// boundary zone with a positive United_scalevalue; the strongest remaining one is selected (ties
// to the lower index), and the candidates strictly within bbox_diagonal x nms_radius_factor of it
// that its suppression region reaches lose their candidacy; the region grows only through
// candidates-to-be whose value exceeds nms_ratio of the selected value. Stops after
// max_salient_vertices selections (0 or negative: no limit). Prints "Non maximum
// suppression....." on `console`. Sets is_salientvertex of the selected records (and clears none) and returns
// them in selection order.
std::vector<int32_t> non_maximum_suppression(const MeshView& view, const DetectionParams& params, float bbox_diagonal,
                                             VertexNeighbourVector& records, std::ostream& console);

}  // namespace moraquin
