#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "fixtures.h"
#include "reference/plain_stages.h"
#include "saliency/ring_gathering.h"
#include "saliency/scale_map.h"
#include "saliency/vertex_stage.h"

using namespace moraquin;

namespace {

// Filter radii 0.75, 1, 1.25, 1.5, 1.75, 2, 2.5, 3, 3.5, 4 (ring counts 6 to 32): all exact in binary,
// so a vertex can sit exactly on a radius.
constexpr float test_epsilon = 0.125f;

std::vector<int> range_filters(const RingNeighbourhood& rings)
{
    std::vector<int> ranges;
    for (size_t k = 0; k < rings.has_range.size(); ++k)
        if (rings.has_range[k])
            ranges.push_back(static_cast<int>(k));
    return ranges;
}

std::vector<int> range_stops(const RingNeighbourhood& rings)
{
    std::vector<int> stops;
    for (int k : range_filters(rings))
        stops.push_back(rings.pos_stop[k]);
    return stops;
}

std::vector<int> entry_vertices(const RingNeighbourhood& rings)
{
    std::vector<int> vertices;
    for (const RingEntry& entry : rings.itervec)
        vertices.push_back(entry.vertex);
    return vertices;
}

std::vector<int> entry_filters(const RingNeighbourhood& rings)
{
    std::vector<int> filters;
    for (const RingEntry& entry : rings.itervec)
        filters.push_back(entry.filter);
    return filters;
}

// A closed fan around the origin with its four ring vertices on the axes, at the given distances,
// circulating +x, +y, -x, -y; ring vertex i + 1 is joined to its two ring neighbours.
MeshView axis_fan(const std::array<float, 4>& d)
{
    MyMesh mesh;
    fixtures::build_fan(mesh, {0, 0, 0}, {{d[0], 0, 0}, {0, d[1], 0}, {-d[2], 0, 0}, {0, -d[3], 0}});
    return build_mesh_view(mesh.trimesh);
}

struct FirstRingCase {
    const char* name;
    std::array<float, 4> distances;  // of ring vertices 1 to 4, in circulation order
    std::vector<int> vertices;       // gathered, in order
    std::vector<int> filters;
    std::vector<int> ranges;  // filters that became current
    std::vector<int> stops;   // their pos_stop
};

const FirstRingCase first_ring_cases[] = {
    // Vertex 1 goes to bucket 2; the search of every later neighbour starts there.
    {"FarFirstNeighbourTakesNearerOnesToItsBucket", {1.1f, 0.5f, 0.6f, 1.2f}, {1, 2, 3, 4}, {2, 2, 2, 2}, {2}, {3}},
    {"NeighbourExactlyAtRadiusIsOutsideIt", {1.0f, 0.5f, 0.5f, 0.5f}, {1, 2, 3, 4}, {2, 2, 2, 2}, {2}, {3}},
    // Vertex 2 lies outside every filter: 3 and 4 are skipped by the first ring and reached later
    // from 1 (4 first, then 3 from 4).
    {"NeighbourOutsideEveryFilterEndsFirstRing", {0.5f, 5.0f, 0.6f, 0.7f}, {1, 4, 3}, {0, 0, 0}, {0}, {2}},
    {"SkippedNeighbourIsPlacedByPassRule", {0.5f, 5.0f, 0.9f, 0.7f}, {1, 4, 3}, {0, 0, 1}, {0, 1}, {1, 2}},
    {"FirstNeighbourAtLargestRadiusLeavesNothing", {4.0f, 0.5f, 0.5f, 0.5f}, {}, {}, {}, {}},
    {"AllNeighboursBeyondLargestRadiusLeaveNothing", {5.0f, 6.0f, 7.0f, 8.0f}, {}, {}, {}, {}},
};

TEST(RingGathering, FirstRingKeepsBucketAcrossNeighbours)
{
    for (const FirstRingCase& c : first_ring_cases) {
        SCOPED_TRACE(c.name);
        const MeshView view = axis_fan(c.distances);
        ASSERT_EQ(fixtures::neighbours_of(view, 0), (std::vector<int>{1, 2, 3, 4}));
        DetectionParams params;
        fixtures::set_epsilon_quietly(params, test_epsilon);

        const RingNeighbourhood rings = gather_rings(view, params, 0);
        EXPECT_FALSE(rings.invalid_neighbour);
        EXPECT_EQ(entry_vertices(rings), c.vertices);
        EXPECT_EQ(entry_filters(rings), c.filters);
        EXPECT_EQ(range_filters(rings), c.ranges);
        EXPECT_EQ(range_stops(rings), c.stops);
        for (const RingEntry& entry : rings.itervec)
            EXPECT_EQ(entry.distance, c.distances[entry.vertex - 1]);
        if (!c.filters.empty()) {
            EXPECT_EQ(rings.first_filter, c.filters.front());
        }
    }
}

// The ring-neighbourhood sums evaluated by hand: the seed with weight 1 in every filter, each
// listed vertex in every filter from the one whose range holds it upward, in list order.
std::vector<float> hand_scale_map(const DetectionParams& params, const std::vector<std::array<float, 3>>& vertices,
                                  const std::vector<int>& range_of)
{
    const std::vector<FilterSpec>& filters = params.filter_table;
    const size_t filter_count = filters.size();
    std::vector<std::array<float, 3>> coordinate_sums(filter_count, {0.0f, 0.0f, 0.0f});
    std::vector<float> weight_sums(filter_count, 1.0f);
    for (size_t m = 0; m < filter_count; ++m)
        for (size_t i = 0; i < vertices.size(); ++i) {
            if (range_of[i] > static_cast<int>(m))
                continue;
            const std::array<float, 3>& q = vertices[i];
            const float distance = std::sqrt((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]);
            const float radius = filters[m].radius;
            const float weight = std::exp(-(distance * distance) / ((radius * radius) * 0.5f));
            for (int axis = 0; axis < 3; ++axis)
                coordinate_sums[m][axis] += weight * q[axis];
            weight_sums[m] += weight;
        }
    // Seed at the origin with normal +z: the response is the z difference of the two means.
    std::vector<float> responses;
    for (size_t l = 0; l < 6; ++l) {
        size_t partner = l;
        while (filters[partner].rings != 2 * filters[l].rings)
            ++partner;
        responses.push_back(
            std::fabs(coordinate_sums[l][2] / weight_sums[l] - coordinate_sums[partner][2] / weight_sums[partner]));
    }
    return responses;
}

struct BandChangeCase {
    const char* name;
    std::array<float, 3> outer;
    bool with_tail;
    std::vector<int> vertices;
    std::vector<int> filters;
    std::vector<int> ranges;
    std::vector<int> stops;
};

const std::array<float, 3> tail_point{0, 0, 1.1f};

const BandChangeCase band_change_cases[] = {
    // o at 3.7 waits in the last bucket: when it joins, filter 1 becomes current and o forms its
    // range while keeping filter 9; the tail at 1.1 then waits in bucket 2, the first above 1.
    {"LastBucketMakesNextFilterCurrent",
     {3.5f, 0, 1.2f},
     true,
     {1, 2, 3, 4, 5, 7},
     {0, 0, 0, 0, 9, 2},
     {0, 1, 2},
     {3, 4, 5}},
    // o at 1.58 waits in bucket 4, which becomes current: filters 1 to 3 never do and get no range.
    {"FiltersSkippedByBandChangeGetNoRange", {1.5f, 0, 0.5f}, false, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 4}, {0, 4}, {3, 4}},
};

TEST(RingGathering, BandChangeRangesAndTheirSums)
{
    for (const BandChangeCase& c : band_change_cases) {
        SCOPED_TRACE(c.name);
        MyMesh mesh;
        fixtures::build_fan_with_tail(mesh, c.outer, c.with_tail ? &tail_point : nullptr);
        const MeshView view = build_mesh_view(mesh.trimesh);
        DetectionParams params;
        fixtures::set_epsilon_quietly(params, test_epsilon);

        const RingNeighbourhood rings = gather_rings(view, params, 0);
        EXPECT_EQ(entry_vertices(rings), c.vertices);
        EXPECT_EQ(entry_filters(rings), c.filters);
        EXPECT_EQ(range_filters(rings), c.ranges);
        EXPECT_EQ(range_stops(rings), c.stops);
        EXPECT_EQ(rings.first_filter, 0);

        // Each entry counts from the filter of the range that holds it, whatever its own `filter`;
        // a filter without a range adds nothing of its own.
        std::vector<std::array<float, 3>> vertices;
        std::vector<int> range_of;
        size_t range = 0;
        for (size_t position = 0; position < c.vertices.size(); ++position) {
            while (static_cast<int>(position) > c.stops[range])
                ++range;
            const float* p = view.point(c.vertices[position]);
            vertices.push_back({p[0], p[1], p[2]});
            range_of.push_back(c.ranges[range]);
        }
        VertexNeighbour record(params);
        record.seed.normals[2] = 1.0f;
        compute_scale_map(view, rings, params, record);
        const std::vector<float> expected = hand_scale_map(params, vertices, range_of);
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_FLOAT_EQ(record.ScaleMap[k], expected[k]) << "scale " << k;
        EXPECT_GT(record.ScaleMap[1], 0.0f);  // the pair (1, 5) sees o
    }
}

// On a flat grid every vertex has a neighbour nearer to the seed, so the rings reach every vertex
// inside the largest radius, each once; band by band, in increasing filter order.
TEST(RingGathering, GridNeighbourhoodHoldsEveryVertexOnceInItsBand)
{
    MyMesh mesh;
    fixtures::build_grid(mesh, 7, 7, 0.25f);  // diagonal 2.12, inside the largest radius 4
    const MeshView view = build_mesh_view(mesh.trimesh);
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, test_epsilon);
    const std::vector<FilterSpec>& filters = params.filter_table;
    const int last_filter = static_cast<int>(filters.size()) - 1;

    for (int seed : {0, 3, 24}) {  // corner and edge (boundary seeds), centre
        SCOPED_TRACE(seed);
        const RingNeighbourhood rings = gather_rings(view, params, seed);
        const float* seed_point = view.point(seed);

        std::set<int> gathered;
        float farthest = 0.0f;
        const std::vector<int> ranges = range_filters(rings);
        ASSERT_FALSE(ranges.empty());
        EXPECT_EQ(rings.first_filter, ranges.front());
        EXPECT_EQ(rings.pos_stop[ranges.back()], static_cast<int>(rings.itervec.size()) - 1);
        size_t range = 0;
        for (size_t position = 0; position < rings.itervec.size(); ++position) {
            const RingEntry& entry = rings.itervec[position];
            while (static_cast<int>(position) > rings.pos_stop[ranges[range]])
                ++range;
            const int band = ranges[range];
            EXPECT_NE(entry.vertex, seed);
            EXPECT_TRUE(gathered.insert(entry.vertex).second) << "vertex " << entry.vertex << " gathered twice";
            EXPECT_EQ(entry.distance, point_distance(seed_point, view.point(entry.vertex)));
            // Strictly inside the filter it was added under (the grid has vertices exactly on
            // radii 0.75, 1, 1.25 and 1.5).
            EXPECT_LT(entry.distance, filters[entry.filter].radius) << "vertex " << entry.vertex;
            EXPECT_TRUE(entry.filter == band || (entry.filter == last_filter && band < last_filter))
                << "vertex " << entry.vertex << " of filter " << entry.filter << " in the range of " << band;
            farthest = std::max(farthest, entry.distance);
        }
        EXPECT_EQ(gathered.size(), static_cast<size_t>(view.vertex_count()) - 1);

        // The mesh ends before the largest radius: the last band is the first that holds the farthest
        // vertex, and no filter above it has a range.
        int expected_last = 0;
        while (!(farthest < filters[expected_last].radius))
            ++expected_last;
        EXPECT_EQ(ranges.back(), expected_last);
        EXPECT_LT(expected_last, last_filter);
    }
}

void expect_same_neighbourhood(const RingNeighbourhood& actual, const RingNeighbourhood& expected)
{
    ASSERT_EQ(actual.invalid_neighbour, expected.invalid_neighbour);
    if (expected.invalid_neighbour)
        return;
    ASSERT_EQ(actual.itervec.size(), expected.itervec.size());
    for (size_t i = 0; i < expected.itervec.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual.itervec[i].vertex, expected.itervec[i].vertex);
        EXPECT_EQ(actual.itervec[i].filter, expected.itervec[i].filter);
        EXPECT_EQ(actual.itervec[i].state, 1);
        EXPECT_EQ(std::memcmp(&actual.itervec[i].distance, &expected.itervec[i].distance, sizeof(float)), 0);
    }
    EXPECT_EQ(actual.pos_stop, expected.pos_stop);
    EXPECT_EQ(actual.has_range, expected.has_range);
    EXPECT_EQ(actual.first_filter, expected.first_filter);
}

// Neighbour lists with repeats, indices outside the mesh and more neighbours than a row holds;
// filter tables whose radii grow (the usual ten, five with ties, fourteen, sixteen), do not, or
// number more than 16 or 32: every seed, with one workspace for all of them (over 255 seeds, so the
// visit marks start over), gathers what the plain bucket walk gathers.
TEST(RingGathering, EqualsPlainBucketWalkOnIrregularViews)
{
    const MeshView view = fixtures::irregular_view(300, 7);
    int wide = 0;
    for (int v = 0; v < view.vertex_count(); ++v)
        wide += view.wide(v) ? 1 : 0;
    ASSERT_GT(wide, 0);

    DetectionParams params;
    fixtures::set_epsilon_quietly(params, 0.012f);
    const std::vector<FilterSpec> growing = params.filter_table;
    std::vector<FilterSpec> shuffled = growing;
    std::swap(shuffled[1], shuffled[6]);
    std::swap(shuffled[3], shuffled[9]);
    std::vector<FilterSpec> fourteen, sixteen, many, very_many;
    for (int m = 0; m < 14; ++m)
        fourteen.push_back({m + 1, 0.025f * static_cast<float>(m + 1)});
    for (int m = 0; m < 16; ++m)
        sixteen.push_back({m + 1, 0.015f * static_cast<float>(m + 1)});
    for (int m = 0; m < 20; ++m)
        many.push_back({m + 1, 0.02f * static_cast<float>(m + 1)});
    for (int m = 0; m < 40; ++m)
        very_many.push_back({m + 1, 0.01f * static_cast<float>(m + 1)});
    const std::vector<FilterSpec> ties = {{1, 0.05f}, {2, 0.05f}, {3, 0.1f}, {4, 0.1f}, {5, 0.2f}};
    for (const std::vector<FilterSpec>* filters : std::vector<const std::vector<FilterSpec>*>{
             &growing, &shuffled, &fourteen, &sixteen, &many, &very_many, &ties}) {
        SCOPED_TRACE(filters->size());
        RingWorkspace workspace;
        for (int32_t seed = 0; seed < view.vertex_count(); ++seed) {
            SCOPED_TRACE(seed);
            gather_rings(view, *filters, seed, workspace);
            expect_same_neighbourhood(workspace.rings, plain_gather_rings(view, *filters, seed));
            if (HasFatalFailure())
                return;
        }
    }
}

// The squared distance decides the band against the bound of each radius: the square root of
// the bound is not below the radius, that of the float before it is, for radii over every
// exponent, subnormal and largest included.
TEST(RingGathering, SquaredRadiusBoundSplitsTheSquaresAtTheRadius)
{
    std::mt19937 random(5);
    std::vector<float> radii = {
        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 1.0f, 0.5f, 2.0f, 0.0045547f,
        std::numeric_limits<float>::max()};
    for (int i = 0; i < 20000; ++i) {
        const uint32_t bits = std::uniform_int_distribution<uint32_t>(1, 0x7f7fffff)(random);
        float radius;
        std::memcpy(&radius, &bits, sizeof radius);
        radii.push_back(radius);
    }
    for (float radius : radii) {
        const float bound = squared_radius_bound(radius);
        ASSERT_GE(std::sqrt(bound), radius) << radius;
        ASSERT_LT(std::sqrt(std::nextafter(bound, 0.0f)), radius) << radius;
    }
    for (float radius : {0.0f, -0.0f, -1.0f})
        EXPECT_EQ(squared_radius_bound(radius), 0.0f);
    EXPECT_EQ(squared_radius_bound(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}

// An out-of-range handle in the first ring ends the gathering and sends the vertex to the isolated
// record; a view from a mesh never holds one, so the view is written by hand.
TEST(RingGathering, OutOfRangeFirstRingHandleMarksNeighbourhoodInvalid)
{
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, test_epsilon);
    for (int bad : {-1, 4, 1000}) {
        SCOPED_TRACE(bad);
        const MeshView view = fixtures::view_from_neighbours({{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {-0.5f, 0, 0}},
                                                             {{1, 2, bad}, {0, 2}, {0, 1, 3}, {0, 2}});
        RingWorkspace workspace;
        gather_rings(view, params.filter_table, 0, workspace);
        EXPECT_TRUE(workspace.rings.invalid_neighbour);
        VertexStageWorkspace stage_workspace;
        VertexNeighbour record(params);
        EXPECT_FALSE(VertexStage(view, params).compute(0, stage_workspace, record));
        // A vertex that only meets the bad index in a later pass skips it.
        EXPECT_TRUE(VertexStage(view, params).compute(1, stage_workspace, record));
    }
}

}  // namespace
