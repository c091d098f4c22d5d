/*
 * Marks the surroundings of mesh boundaries by growing a region from each boundary vertex,
 * recording the result both in the caller's records and in a returned per-vertex mask.
 */
#include "selection/boundary_inhibition.h"

#include "selection/region_growth.h"

namespace moraquin {

std::vector<uint8_t> inhibit_boundary(const MeshView& view, const DetectionParams& params, float resolution_median,
                                      VertexNeighbourVector& records)
{
    // The unsigned cast comes first, so a factor of -1 becomes 4294967295 and the radius is huge
    // rather than negative.
    const float radius = static_cast<float>(static_cast<uint32_t>(params.boundary_radius_factor)) * resolution_median;
    const int32_t vertex_count = view.vertex_count();
    std::vector<uint8_t> zone(static_cast<size_t>(vertex_count), 0);
    RegionWorkspace workspace;
    for (int32_t vertex = 0; vertex < vertex_count; ++vertex) {
        if (!view.is_boundary(vertex))
            continue;
        collect_region(view, radius, vertex, workspace);
        for (const RegionEntry& entry : workspace.region) {
            records[entry.vertex].is_boundary_inhibited = true;
            zone[entry.vertex] = 1;
        }
    }
    return zone;
}

}  // namespace moraquin
