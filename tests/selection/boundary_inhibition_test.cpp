#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fixtures.h"
#include "selection/boundary_inhibition.h"

using namespace moraquin;

namespace {

// A 7 x 7 grid of spacing 1 with median edge length 1: the zone radius is the factor itself and
// the distances from the border are whole numbers, so a vertex at exactly the radius is outside.
TEST(BoundaryInhibition, ZoneOnOpenGridReachesStrictlyWithinRadius)
{
    struct Case {
        int factor;
        int zone_depth;  // vertices at most this many steps from the border are flagged; -1 none
    };
    const Case cases[] = {{0, -1}, {2, 1}, {3, 2}, {-1, 3}};  // -1 reads as 4294967295
    const MeshView view = fixtures::grid_view(7, 7, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        DetectionParams params;
        params.set_boundary_radius_factor(c.factor);
        VertexNeighbourVector records = fixtures::processed_records(params, 49);
        records[24].is_boundary_inhibited = true;  // a flag set before the stage stays

        const std::vector<uint8_t> zone = inhibit_boundary(view, params, 1.0f, records);
        for (int v = 0; v < 49; ++v) {
            SCOPED_TRACE(v);
            const int x = v % 7, y = v / 7;
            const int depth = std::min({x, y, 6 - x, 6 - y});
            EXPECT_EQ(zone[v] != 0, depth <= c.zone_depth);
            EXPECT_EQ(records[v].is_boundary_inhibited, depth <= c.zone_depth || v == 24);
        }
    }
}

// A closed octahedron has no boundary vertex, so no zone whatever the radius.
TEST(BoundaryInhibition, ClosedMeshHasNoZone)
{
    const MeshView view = fixtures::view_from_neighbours(
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
        {{2, 4, 3, 5}, {2, 5, 3, 4}, {0, 5, 1, 4}, {0, 4, 1, 5}, {0, 2, 1, 3}, {0, 3, 1, 2}});
    DetectionParams params;
    params.set_boundary_radius_factor(-1);
    VertexNeighbourVector records = fixtures::processed_records(params, 6);
    const std::vector<uint8_t> zone = inhibit_boundary(view, params, 1.414f, records);
    EXPECT_EQ(zone, std::vector<uint8_t>(6, 0));
    for (const VertexNeighbour& record : records)
        EXPECT_FALSE(record.is_boundary_inhibited);
}

}  // namespace
