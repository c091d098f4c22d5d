#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "fixtures.h"

namespace {

const std::array<int, 3> inhibited_red{200, 0, 0};
const std::array<int, 3> interior_blue{0, 0, 200};
const std::array<int, 3> black{0, 0, 0};

std::array<int, 3> colour_of(const MyMesh& mesh, int vertex)
{
    const MeshColor colour = mesh.trimesh.color(TriMesh::VertexHandle(vertex));
    return {colour[0], colour[1], colour[2]};
}

// A 7 x 7 grid of spacing 1 with median edge length 1: the zone radius is the factor itself and
// the distances from the border are whole numbers, so a vertex at exactly the radius is outside.
TEST(BoundaryInhibition, ZoneOnOpenGridReachesStrictlyWithinRadius)
{
    struct Case {
        int factor;
        int zone_depth;  // vertices at most this many steps from the border are flagged; -1 none
    };
    const Case cases[] = {{0, -1}, {2, 1}, {3, 2}, {-1, 3}};  // -1 reads as 4294967295
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        fixtures::ScopedTempDir directory;
        MyMesh mesh;
        fixtures::build_grid(mesh, 7, 7, 1.0f);
        mesh.resolution_median = 1.0f;
        DetectionParams params;
        params.set_boundary_radius_factor(c.factor);
        fixtures::prepare_records(mesh, params);

        mesh.inhibit_boundary(params);
        for (int v = 0; v < 49; ++v) {
            SCOPED_TRACE(v);
            const int x = v % 7, y = v / 7;
            const int depth = std::min({x, y, 6 - x, 6 - y});
            const bool flagged = depth <= c.zone_depth;
            EXPECT_EQ(mesh.vnv[v].is_boundary_inhibited, flagged);
            // A border vertex outside every region keeps its colour.
            EXPECT_EQ(colour_of(mesh, v), flagged ? inhibited_red : depth == 0 ? black : interior_blue);
        }

        const fixtures::ColouredOff file = fixtures::read_coloured_off("boundary_inhibited_in_red.off");
        ASSERT_TRUE(file.valid);
        EXPECT_EQ(file.face_count, 72u);
        ASSERT_EQ(file.colours.size(), 49u);
        for (int v = 0; v < 49; ++v)
            EXPECT_EQ(file.colours[v], colour_of(mesh, v));
    }
}

TEST(BoundaryInhibition, ClosedMeshHasNoZoneAndFileIsStillWritten)
{
    fixtures::ScopedTempDir directory;
    MyMesh mesh;
    fixtures::build_octahedron(mesh);
    mesh.resolution_median = 1.414f;
    DetectionParams params;
    params.set_output_prefix("zone_");
    fixtures::prepare_records(mesh, params);

    mesh.inhibit_boundary(params);
    for (int v = 0; v < 6; ++v) {
        EXPECT_FALSE(mesh.vnv[v].is_boundary_inhibited);
        EXPECT_EQ(colour_of(mesh, v), interior_blue);
    }
    EXPECT_FALSE(std::filesystem::exists("boundary_inhibited_in_red.off"));
    const fixtures::ColouredOff file = fixtures::read_coloured_off("zone_boundary_inhibited_in_red.off");
    ASSERT_TRUE(file.valid);
    const std::vector<std::array<int, 3>> all_blue(6, interior_blue);
    EXPECT_EQ(file.colours, all_blue);
}

}  // namespace
