#include "selection/region_growth.h"

#include <algorithm>

#include "mesh/MyMesh.h"

void RegionWorkspace::start(int32_t vertex_count)
{
    if (stamp_.size() != static_cast<size_t>(vertex_count)) {
        stamp_.assign(static_cast<size_t>(vertex_count), 0);
        generation_ = 0;
    }
    if (++generation_ == 0) {
        std::fill(stamp_.begin(), stamp_.end(), 0);
        generation_ = 1;
    }
    region.clear();
}

void collect_region_into(const MeshTopology& topology, float radius, int32_t centre, RegionWorkspace& workspace)
{
    workspace.start(topology.vertex_count());
    if (centre < 0 || centre >= topology.vertex_count() || topology.isolated(centre))
        return;
    // The centre is not visited at the start: it is met again from its first expanded
    // neighbour and joins its own region whenever a neighbour lies within the radius.
    const float* centre_point = topology.point(centre);
    grow_region(topology, centre, workspace,
                [&](int32_t vertex) { return radius > point_distance(centre_point, topology.point(vertex)); });
}

void MyMesh::collect_region(float radius, TriMesh::VertexHandle centre, std::vector<RegionEntry>& out)
{
    refresh_topology();
    const int32_t c = centre.idx();
    if (c < 0 || c >= topology.vertex_count() || topology.isolated(c))
        return;
    RegionWorkspace workspace;
    collect_region_into(topology, radius, c, workspace);
    out = std::move(workspace.region);
}
