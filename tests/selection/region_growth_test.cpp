#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "fixtures.h"
#include "selection/region_growth.h"

namespace {

std::vector<int> region_vertices(const std::vector<RegionEntry>& region)
{
    std::vector<int> vertices;
    for (const RegionEntry& entry : region)
        vertices.push_back(entry.vertex);
    return vertices;
}

// The axis fan at 0.5 around vertex 0, outer vertex 5 at 3, far vertex 6 at 10, and tail vertex 7 at
// 1.1 from the centre but joined only to 5 and 6.
TEST(RegionGrowth, RegionHoldsVerticesWithinRadiusReachedThroughVerticesWithinIt)
{
    const std::array<float, 3> tail{0, 0, 1.1f};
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh mesh;
        fixtures::build_fan_with_tail(mesh, {3, 0, 0}, &tail);
        std::vector<RegionEntry> region;
        mesh.collect_region(c.radius, TriMesh::VertexHandle(0), region);
        EXPECT_EQ(region_vertices(region), c.region);
        for (const RegionEntry& entry : region)
            EXPECT_EQ(entry.state, 1);
    }
}

TEST(RegionGrowth, IsolatedOrInvalidCentreLeavesOutputUntouched)
{
    MyMesh mesh;
    fixtures::build_mesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.1f, 0.1f, 0}}, {{0, 1, 2}});
    for (int centre : {3, -1, 4}) {
        SCOPED_TRACE(centre);
        std::vector<RegionEntry> region{{1, 2}};
        mesh.collect_region(100.0f, TriMesh::VertexHandle(centre), region);
        ASSERT_EQ(region.size(), 1u);
        EXPECT_EQ(region[0].vertex, 2);
    }
}

}  // namespace
