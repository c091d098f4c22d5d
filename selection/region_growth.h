#pragma once

#include <cstdint>
#include <vector>

#include "common/visit_stamps.h"
#include "mesh/MeshView.h"

namespace moraquin {

// One vertex of a region under construction.
struct RegionEntry {
    int32_t state = -1;  // -1 until its one-ring has been examined, then 1
    int32_t vertex = -1;
};

// Visited set and region list of the region growths, reused from one centre to the next.
// Workspaces of different workers never share a cache line.
struct alignas(64) RegionWorkspace {
    // Empties the visited set and the region for a mesh of `vertex_count` vertices.
    void start(int32_t vertex_count)
    {
        visited.start(vertex_count);
        region.clear();
    }

    VisitStamps visited;
    std::vector<RegionEntry> region;
};

// Breadth-first growth from `centre` over the mesh edges, started with workspace.start. Every
// vertex met for the first time is put in the visited set and handed to `meet`, which decides
// whether it joins the region (and is expanded in turn). The caller chooses whether the centre
// is visited from the start. Neighbour indices outside the mesh are skipped.
template <class Meet>
void grow_region(const MeshView& view, int32_t centre, RegionWorkspace& workspace, Meet&& meet)
{
    const int32_t vertex_count = view.vertex_count();
    std::vector<RegionEntry>& region = workspace.region;
    VisitStamps& visited = workspace.visited;
    auto examine = [&](int32_t vertex) {
        if (vertex < 0 || vertex >= vertex_count || visited.visited(vertex))
            return;
        visited.visit(vertex);
        if (meet(vertex))
            region.push_back({-1, vertex});
    };
    for (const int32_t* it = view.begin(centre); it != view.end(centre); ++it)
        examine(*it);
    for (size_t position = 0; position < region.size(); ++position) {
        const int32_t vertex = region[position].vertex;
        for (const int32_t* it = view.begin(vertex); it != view.end(vertex); ++it)
            examine(*it);
        region[position].state = 1;
    }
}

// The region of `centre` for `radius` into workspace.region: the vertices strictly within the
// radius of the centre that are reached through such vertices, in discovery order. The centre
// is not visited at the start, so it joins its own region whenever a neighbour lies within the
// radius. An isolated centre, or one outside the mesh, gives an empty region.
void collect_region(const MeshView& view, float radius, int32_t centre, RegionWorkspace& workspace);

// The same with storage of its own.
std::vector<RegionEntry> collect_region(const MeshView& view, float radius, int32_t centre);

}  // namespace moraquin
