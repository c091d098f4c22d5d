#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "common/DetectionParams.h"
#include "mesh/MeshView.h"
#include "neighbourhood/VertexNeighbour.h"

namespace moraquin {

// A key of a candidate with a positive `value`: ascending keys put the candidates in selection
// order, values descending and ties to the lower index. A positive float's bits grow with it.
inline uint64_t candidate_key(float value, int32_t index)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return uint64_t{~bits} << 32 | static_cast<uint32_t>(index);
}

// The index of the candidate of `key`.
inline int32_t candidate_of(uint64_t key)
{
    return static_cast<int32_t>(key & 0xffffffffu);
}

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
