#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "selection/region_growth.h"

using namespace moraquin;

namespace {

std::vector<int> region_vertices(const std::vector<RegionEntry>& region)
{
    std::vector<int> vertices;
    for (const RegionEntry& entry : region)
        vertices.push_back(entry.vertex);
    return vertices;
}

// A fan of four vertices at 0.5 around vertex 0, outer vertex 5 at 3, far vertex 6 at 10, and tail
// vertex 7 at 1.1 from the centre but joined only to 5 and 6.
MeshView fan_with_tail()
{
    return fixtures::view_from_neighbours(
        {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {-0.5f, 0, 0}, {0, -0.5f, 0}, {3, 0, 0}, {0, -10, 0}, {0, 0, 1.1f}},
        {{1, 2, 3, 4}, {0, 2, 4, 5}, {0, 1, 3}, {0, 2, 4}, {0, 3, 1, 5, 6}, {1, 4, 6, 7}, {4, 5, 7}, {5, 6}});
}

TEST(RegionGrowth, RegionHoldsVerticesWithinRadiusReachedThroughVerticesWithinIt)
{
    struct Case {
        const char* name;
        float radius;
        std::vector<int> region;  // in discovery order
    };
    const Case cases[] = {
        // The centre is met again from vertex 1 and joins its own region.
        {"CentreJoinsWhenNeighbourIsWithinRadius", 0.6f, {1, 2, 3, 4, 0}},
        {"NeighboursAtRadiusGiveEmptyRegion", 0.5f, {}},
        // 7 lies within 1.5 of the centre, but only behind 5 and 6, which do not.
        {"FarVertexStopsTheRegion", 1.5f, {1, 2, 3, 4, 0}},
        {"RadiusBeyondMeshGivesWholeComponent", 20.0f, {1, 2, 3, 4, 0, 5, 6, 7}},
    };
    const MeshView view = fan_with_tail();
    RegionWorkspace workspace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        collect_region(view, c.radius, 0, workspace);
        EXPECT_EQ(region_vertices(workspace.region), c.region);
        for (const RegionEntry& entry : workspace.region)
            EXPECT_EQ(entry.state, 1);
        EXPECT_EQ(region_vertices(collect_region(view, c.radius, 0)), c.region);
    }
}

TEST(RegionGrowth, IsolatedOrInvalidCentreGivesNoRegion)
{
    const MeshView view = fixtures::view_from_neighbours({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.1f, 0.1f, 0}},
                                                         {{1, 2}, {0, 2}, {0, 1}, {}});
    for (int centre : {3, -1, 4}) {
        SCOPED_TRACE(centre);
        EXPECT_TRUE(collect_region(view, 100.0f, centre).empty());
    }
}

}  // namespace
