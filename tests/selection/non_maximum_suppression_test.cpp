#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "fixtures.h"
#include "selection/non_maximum_suppression.h"

using namespace moraquin;

namespace {

enum class Mark { BoundaryZone, SinglePoint, Unprocessed, AlreadySalient };

// A strip of 10 x 2 vertices, spacing 1: the bottom vertices 0 to 9 carry the given saliencies,
// the top row has none, so it is excluded and the regions can only run along the bottom.
struct SuppressionCase {
    const char* name;
    std::vector<float> saliency;  // of bottom vertices 0, 1, ...
    float radius;
    int limit;
    std::map<int, Mark> marks;
    std::set<int> salient;
};

const SuppressionCase suppression_cases[] = {
    // Equal values are taken lowest index first.
    {"DescendingOrderLimitOne", {0.5f, 0, 0.9f, 0, 0.9f, 0, 0.7f, 0, 0.3f}, 1.5f, 1, {}, {2}},
    {"DescendingOrderLimitThree", {0.5f, 0, 0.9f, 0, 0.9f, 0, 0.7f, 0, 0.3f}, 1.5f, 3, {}, {2, 4, 6}},
    {"LimitZeroIsNoLimit", {0.5f, 0, 0.9f, 0, 0.9f, 0, 0.7f, 0, 0.3f}, 1.5f, 0, {}, {0, 2, 4, 6, 8}},
    {"NegativeLimitIsNoLimit", {0.5f, 0, 0.9f, 0, 0.9f, 0, 0.7f, 0, 0.3f}, 1.5f, -1, {}, {0, 2, 4, 6, 8}},
    // Vertex 1 is suppressed by 0; at or below 0.2 of 0's value it does not carry the region to 2.
    {"WeakVertexIsSuppressedNotExpanded", {1.0f, 0.2f, 0.5f}, 2.5f, 0, {}, {0, 2}},
    {"StrongerVertexCarriesSuppression", {1.0f, 0.25f, 0.5f}, 2.5f, 0, {}, {0}},
    // The threshold is the single-precision product, which rounds up here: a vertex at exactly
    // that float does not carry the region, the next float does.
    {"VertexAtFloatThresholdDoesNotCarry", {0.5137f, 0.5137f * 0.2f, 0.5f}, 2.5f, 0, {}, {0, 2}},
    {"VertexAboveFloatThresholdCarries", {0.5137f, std::nextafter(0.5137f * 0.2f, 1.0f), 0.5f}, 2.5f, 0, {}, {0}},
    {"ZeroSaliencyBlocks", {1.0f, 0, 0.5f}, 2.5f, 0, {}, {0, 2}},
    {"BoundaryZoneBlocks", {1.0f, 0.9f, 0.5f}, 2.5f, 0, {{1, Mark::BoundaryZone}}, {0, 2}},
    {"SinglePointBlocks", {1.0f, 0.9f, 0.5f}, 2.5f, 0, {{1, Mark::SinglePoint}}, {0, 2}},
    {"UnprocessedBlocks", {1.0f, 0.9f, 0.5f}, 2.5f, 0, {{1, Mark::Unprocessed}}, {0, 2}},
    {"NeighbourAtRadiusStaysCandidate", {1.0f, 0.5f}, 1.0f, 0, {}, {0, 1}},
    // Nothing is selectable; a flag set before the stage stays.
    {"NoCandidateSelectsNothingAndKeepsFlags",
     {0, 0.9f},
     2.5f,
     0,
     {{1, Mark::BoundaryZone}, {5, Mark::AlreadySalient}},
     {5}},
};

TEST(NonMaximumSuppression, SelectsGreedilyAndSuppressesThroughEligibleVertices)
{
    for (const SuppressionCase& c : suppression_cases) {
        SCOPED_TRACE(c.name);
        const MeshView view = fixtures::grid_view(10, 2, 1.0f);
        DetectionParams params;
        params.set_nms_radius_factor(c.radius);
        params.max_salient_vertices = c.limit;
        VertexNeighbourVector records = fixtures::processed_records(params, 20);
        for (size_t v = 0; v < c.saliency.size(); ++v)
            records[v].United_scalevalue = c.saliency[v];
        for (const auto& [vertex, mark] : c.marks) {
            VertexNeighbour& record = records[vertex];
            record.is_boundary_inhibited = mark == Mark::BoundaryZone;
            record.is_singlepoint = mark == Mark::SinglePoint;
            record.is_processed = mark != Mark::Unprocessed;
            record.is_salientvertex = mark == Mark::AlreadySalient;
        }

        fixtures::CaptureConsole console;
        const std::vector<int32_t> order = non_maximum_suppression(view, params, 1.0f, records, std::cout);
        EXPECT_EQ(console.out(), "Non maximum suppression.....\n");
        std::set<int> salient;
        for (int v = 0; v < 20; ++v)
            if (records[v].is_salientvertex)
                salient.insert(v);
        EXPECT_EQ(salient, c.salient);
        // Strongest first, ties to the lower index; a flag set before the stage is not selected.
        std::vector<int32_t> expected_order;
        for (int v : c.salient)
            if (c.marks.count(v) == 0 || c.marks.at(v) != Mark::AlreadySalient)
                expected_order.push_back(v);
        std::stable_sort(expected_order.begin(), expected_order.end(), [&](int32_t a, int32_t b) {
            return records[a].United_scalevalue > records[b].United_scalevalue;
        });
        EXPECT_EQ(order, expected_order);
    }
}

// Many equal values, more than an unstable sort keeps in order by chance: taken in vertex order.
TEST(NonMaximumSuppression, ManyEqualValuesAreTakenInVertexOrder)
{
    constexpr int count = 40;
    const MeshView view = fixtures::grid_view(count, 2, 1.0f);
    DetectionParams params;
    params.set_nms_radius_factor(0.5f);
    params.max_salient_vertices = 0;
    VertexNeighbourVector records = fixtures::processed_records(params, 2 * count);
    std::vector<int32_t> expected;
    for (int v = count - 1; v >= 0; v -= 1) {
        records[v].United_scalevalue = 0.25f;
        expected.insert(expected.begin(), v);
    }
    fixtures::CaptureConsole console;
    EXPECT_EQ(non_maximum_suppression(view, params, 1.0f, records, std::cout), expected);
}

}  // namespace
