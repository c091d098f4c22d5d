#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "neighbourhood/VertexNeighbour.h"

namespace moraquin {

// How much the boundary zone took from a detection. On a mesh with holes or unwelded patch seams
// the zone can cover almost every vertex, and the selection then finds few salient vertices or
// none while the saliency values still show the strongest places: this says so in numbers.
struct BoundaryZoneReport {
    size_t vertices = 0;
    size_t in_zone = 0;
    // The strongest candidates: the max_salient_vertices active vertices of highest positive
    // saliency (all of them for a count of 0 or less), zone or not, ties to the lower index.
    size_t strongest = 0;
    size_t strongest_in_zone = 0;
};

// Reads the records after the union of the scales and `zone` (1 per vertex in the boundary
// zone, as MyMesh::boundary_zone() holds it; missing entries count as outside).
BoundaryZoneReport report_boundary_zone(const VertexNeighbourVector& records, const std::vector<uint8_t>& zone,
                                        int32_t max_salient_vertices);

}  // namespace moraquin
