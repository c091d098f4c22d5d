#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fixtures.h"
#include "saliency/ring_gathering.h"
#include "saliency/scale_map.h"
#include "saliency/vertex_stage.h"

using namespace moraquin;

namespace {

// Filter radii 0.75, 1, 1.25, 1.5, 1.75, 2, 2.5, 3, 3.5, 4; the six pairs are (0, 3), (1, 5), (2, 6),
// (3, 7), (4, 8) and (5, 9).
constexpr float test_epsilon = 0.125f;

// A neighbourhood written by hand: the given vertices, all in the range of one current filter.
RingNeighbourhood single_range(const MeshView& view, const std::vector<int>& vertices, int filter, size_t filter_count)
{
    RingNeighbourhood rings;
    rings.pos_stop.assign(filter_count, 0);
    rings.has_range.assign(filter_count, 0);
    const float* seed = view.point(0);
    for (int v : vertices)
        rings.itervec.push_back({1, filter, point_distance(seed, view.point(v)), v});
    rings.pos_stop[filter] = static_cast<int32_t>(vertices.size()) - 1;
    rings.has_range[filter] = 1;
    rings.first_filter = filter;
    return rings;
}

VertexNeighbour seed_record(const DetectionParams& params, float fill)
{
    VertexNeighbour record(params);
    record.seed.normals[2] = 1.0f;  // seed at the origin, normal +z
    for (float& response : record.ScaleMap)
        response = fill;
    return record;
}

TEST(ScaleMap, EmptyNeighbourhoodGivesZeroResponses)
{
    const MeshView view;
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, test_epsilon);
    RingNeighbourhood rings;
    rings.pos_stop.assign(params.filter_table.size(), 0);
    rings.has_range.assign(params.filter_table.size(), 0);
    VertexNeighbour record = seed_record(params, 7.0f);
    compute_scale_map(view, rings, params, record);
    EXPECT_EQ(record.ScaleMap, std::vector<float>(6, 0.0f));
}

// One vertex at 0.75 on the normal, in the range of filter 0: its weight is exp(-2) in filter 0
// (d = R) and exp(-0.5) in filter 3 (d = R / 2).
TEST(ScaleMap, GaussianWeightAtRadiusIsExpOfMinusTwo)
{
    const MeshView view = fixtures::view_of({{0, 0, 0}, {0, 0, 0.75f}, {5, 0, 0}}, {{0, 1, 2}});
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, test_epsilon);
    ASSERT_EQ(params.filter_table[0].radius, 0.75f);
    ASSERT_EQ(params.filter_table[3].radius, 1.5f);

    VertexNeighbour record = seed_record(params, 0.0f);
    compute_scale_map(view, single_range(view, {1}, 0, params.filter_table.size()), params, record);
    const float at_radius = std::exp(-2.0f);
    const float at_half_radius = std::exp(-0.5f);
    const float expected =
        (at_radius * 0.75f) / (1.0f + at_radius) - (at_half_radius * 0.75f) / (1.0f + at_half_radius);
    EXPECT_FLOAT_EQ(record.ScaleMap[0], std::fabs(expected));
}

// A difference of means at or below the missing-component marker counts as missing: on a mesh of
// this size a neighbour above the seed gives a response of 0, the same neighbour below it a large one.
TEST(ScaleMap, DifferenceBelowMarkerCountsAsMissing)
{
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, 12500.0f);  // radii 75000 to 400000
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        const MeshView view = fixtures::view_of({{0, 0, 0}, {0, 0, side * 75000.0f}, {500000, 0, 0}}, {{0, 1, 2}});
        VertexNeighbour record = seed_record(params, 7.0f);
        compute_scale_map(view, single_range(view, {1}, 0, params.filter_table.size()), params, record);
        if (side > 0)
            EXPECT_EQ(record.ScaleMap[0], 0.0f);
        else
            EXPECT_GT(record.ScaleMap[0], 9999.0f);
    }
}

// Filters below the first current one hold the seed alone, so every pair starting below it gives 0.
TEST(ScaleMap, PairsBelowFirstCurrentFilterGiveZero)
{
    const MeshView view =
        fixtures::view_of({{0, 0, 0}, {1.1f, 0, 0.2f}, {0, 0.9f, 0.4f}, {-1.0f, 0, 0.3f}}, {{0, 1, 2}, {0, 2, 3}});
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, test_epsilon);

    VertexNeighbour record = seed_record(params, 7.0f);
    compute_scale_map(view, single_range(view, {1, 2, 3}, 2, params.filter_table.size()), params, record);
    EXPECT_EQ(record.ScaleMap[0], 0.0f);
    EXPECT_EQ(record.ScaleMap[1], 0.0f);
    for (int k = 2; k < 6; ++k)
        EXPECT_GT(record.ScaleMap[k], 0.0f) << "scale " << k;
}

// Weighted means of points of a plane stay in the plane: with the normal perpendicular to it,
// every response vanishes up to rounding.
TEST(ScaleMap, TiltedPlaneGivesZeroResponses)
{
    MyMesh mesh;
    fixtures::build_grid(mesh, 11, 11, 0.1f, [](float x, float y) { return 0.3f * x + 0.2f * y; });
    const MeshView view = build_mesh_view(mesh.trimesh);
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, 0.02f);  // radii 0.12 to 0.64
    for (int vertex : {60, 0, 5}) {
        SCOPED_TRACE(vertex);
        const VertexNeighbour record = compute_vertex_neighbour(view, params, vertex, std::cout);
        ASSERT_FALSE(record.is_singlepoint);
        ASSERT_NE(record.seed.normals[0], 0.0f);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(record.ScaleMap[k], 0.0f, 1e-6f) << "scale " << k;
    }
}

// Mirroring the surface in z flips the difference of Gaussians and the normal's z against x and y,
// so the projection only changes sign.
TEST(ScaleMap, BumpAndDentOfSameShapeGiveSameResponses)
{
    auto bump = [](float x, float y) {
        return 0.2f * std::exp(-((x - 0.5f) * (x - 0.5f) + (y - 0.5f) * (y - 0.5f)) / 0.05f);
    };
    MyMesh raised_mesh, sunk_mesh;
    fixtures::build_grid(raised_mesh, 9, 9, 0.125f, bump);
    fixtures::build_grid(sunk_mesh, 9, 9, 0.125f, [&](float x, float y) { return -bump(x, y); });
    const MeshView raised = build_mesh_view(raised_mesh.trimesh);
    const MeshView sunk = build_mesh_view(sunk_mesh.trimesh);
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, 0.03f);  // radii 0.18 to 0.96

    for (int vertex = 0; vertex < 81; ++vertex) {
        SCOPED_TRACE(vertex);
        const VertexNeighbour up = compute_vertex_neighbour(raised, params, vertex, std::cout);
        const VertexNeighbour down = compute_vertex_neighbour(sunk, params, vertex, std::cout);
        EXPECT_EQ(up.ScaleMap, down.ScaleMap);
    }
    const VertexNeighbour top = compute_vertex_neighbour(raised, params, 40, std::cout);
    EXPECT_GT(*std::max_element(top.ScaleMap.begin(), top.ScaleMap.end()), 0.01f);
}

// The response is |(d_y n_y + d_x n_x) + d_z n_z| of the difference d of the two filters' means,
// evaluated in that order in single precision: with these sums and this tilted normal, any other
// grouping of the projection gives another float.
TEST(ScaleMap, ResponseIsTheProjectionSummedInItsOrder)
{
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, test_epsilon);
    const FilterSums low{-1.4454143f, 1.32335758f, 1.81498146f, 2.35076523f};   // filter 0
    const FilterSums high{2.22289848f, -1.80140758f, 2.53649807f, 2.40849662f};  // filter 3, twice its rings
    std::vector<FilterSums> sums(params.filter_table.size(), FilterSums{0.5f, 0.5f, 0.5f, 1.0f});
    sums[0] = low;
    sums[3] = high;
    VertexNeighbour record(params);
    const float normal[3] = {0.267261237f, -0.534522474f, 0.801783681f};
    std::copy(normal, normal + 3, record.seed.normals);

    scale_map_responses(sums, params, record);
    const float dx = low.x / low.weight - high.x / high.weight;
    const float dy = low.y / low.weight - high.y / high.weight;
    const float dz = low.z / low.weight - high.z / high.weight;
    const float expected = std::fabs((dy * normal[1] + dx * normal[0]) + dz * normal[2]);
    ASSERT_NE(expected, std::fabs(dx * normal[0] + (dy * normal[1] + dz * normal[2])));
    EXPECT_EQ(record.ScaleMap[0], expected);
    // Filters whose weight sum stayed at the seed's own give no response.
    for (int k = 1; k < 6; ++k)
        EXPECT_EQ(record.ScaleMap[k], 0.0f) << "scale " << k;
}

}  // namespace
