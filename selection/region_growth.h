#pragma once

#include <cstdint>
#include <vector>

#include "mesh/MeshTopology.h"

// One vertex of a region under construction.
struct RegionEntry {
    int32_t state = -1;  // -1 until its one-ring has been examined, then 1
    int32_t vertex = -1;
};

// Visited set and region list of the region growths, reused from one centre to the next.
// The visited set is a one-byte generation stamp per vertex, cleared once in 255 regions, so
// starting a new region costs almost nothing proportional to the mesh. Workspaces of different
// workers never share a cache line.
class alignas(64) RegionWorkspace {
public:
    void start(int32_t vertex_count);
    bool visited(int32_t vertex) const { return stamp_[vertex] == generation_; }
    void visit(int32_t vertex) { stamp_[vertex] = generation_; }

    std::vector<RegionEntry> region;

private:
    std::vector<uint8_t> stamp_;
    uint8_t generation_ = 0;
};

// Breadth-first growth from `centre` over the mesh edges. Every vertex met for the first time is
// put in the visited set and handed to `meet`, which decides whether it joins the region (and is
// expanded in turn). The caller chooses whether the centre is visited from the start. Neighbour
// indices outside the mesh are skipped.
template <class Meet>
void grow_region(const MeshTopology& topology, int32_t centre, RegionWorkspace& workspace, Meet&& meet)
{
    const int32_t vertex_count = topology.vertex_count();
    std::vector<RegionEntry>& region = workspace.region;
    auto examine = [&](int32_t vertex) {
        if (vertex < 0 || vertex >= vertex_count || workspace.visited(vertex))
            return;
        workspace.visit(vertex);
        if (meet(vertex))
            region.push_back({-1, vertex});
    };
    for (const int32_t* it = topology.begin(centre); it != topology.end(centre); ++it)
        examine(*it);
    for (size_t position = 0; position < region.size(); ++position) {
        const int32_t vertex = region[position].vertex;
        for (const int32_t* it = topology.begin(vertex); it != topology.end(vertex); ++it)
            examine(*it);
        region[position].state = 1;
    }
}

// The region of `centre` for `radius` without the centre in the visited set at the start, into
// workspace.region; an isolated or invalid centre gives no entries.
void collect_region_into(const MeshTopology& topology, float radius, int32_t centre, RegionWorkspace& workspace);
