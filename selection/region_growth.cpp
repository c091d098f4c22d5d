/*
 * Grows a region over the mesh edges through grow_region, with closeness to the centre as the test
 * for joining, either in the caller's workspace or in a temporary one.
 */
#include "selection/region_growth.h"

#include <utility>

namespace moraquin {

void collect_region(const MeshView& view, float radius, int32_t centre, RegionWorkspace& workspace)
{
    workspace.start(view.vertex_count());
    // start() has already emptied the region, so returning here leaves none from the previous
    // centre.
    if (centre < 0 || centre >= view.vertex_count() || view.isolated(centre))
        return;
    const float* centre_point = view.point(centre);
    grow_region(view, centre, workspace,
                [&](int32_t vertex) { return radius > point_distance(centre_point, view.point(vertex)); });
}

std::vector<RegionEntry> collect_region(const MeshView& view, float radius, int32_t centre)
{
    RegionWorkspace workspace;
    collect_region(view, radius, centre, workspace);
    return std::move(workspace.region);
}

}  // namespace moraquin
