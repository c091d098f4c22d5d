#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <vector>

#include "fixtures.h"
#include "selection/inhibition.h"

namespace {

// Region radius 1.5: a bounding-box diagonal of 1 times the factor.
constexpr float unit_diagonal = 1.0f;

// Region radius `radius_factor` on the unit diagonal.
struct RegionParams {
    explicit RegionParams(float radius_factor = 1.5f) { params.set_inhibition_radius_factor(radius_factor); }
    DetectionParams params;
};

// Vertex 0 joined to every ring vertex, each ring vertex to the centre and its two ring neighbours.
MeshView fan(const std::vector<std::array<float, 3>>& ring)
{
    std::vector<std::array<float, 3>> points{{0, 0, 0}};
    points.insert(points.end(), ring.begin(), ring.end());
    const int n = static_cast<int>(ring.size());
    std::vector<std::vector<int>> neighbours(1);
    for (int i = 1; i <= n; ++i) {
        neighbours[0].push_back(i);
        neighbours.push_back({0, 1 + (i % n), 1 + (i + n - 2) % n});
    }
    return fixtures::view_from_neighbours(points, neighbours);
}

std::vector<std::array<float, 3>> unit_circle(size_t count)
{
    std::vector<std::array<float, 3>> ring;
    const float pi = 3.14159265f;
    for (size_t i = 0; i < count; ++i) {
        const float angle = 2.0f * pi * static_cast<float>(i) / static_cast<float>(count);
        ring.push_back({std::cos(angle), std::sin(angle), 0.0f});
    }
    return ring;
}

// The centre of a fan votes among its ring with the default ratio 0.75; its scale-0 response is 1.
TEST(Inhibition, CentreKeepsScaleWhenLargerThanMoreThanRatioOfItsRegion)
{
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> ring;
        std::vector<float> responses;  // scale-0 responses of the ring vertices
        std::set<int> unprocessed;     // ring positions
        float radius_factor;
        float kept;  // factor on the centre's response; 0 when lost
    };
    const std::vector<std::array<float, 3>> axes = {{0.5f, 0.5f, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    const Case cases[] = {
        {"ThreeOfFourIsNotEnough", unit_circle(4), {0.5f, 0.5f, 0.5f, 2.0f}, {}, 1.5f, 0.0f},
        {"FourOfFiveKeepsWithFactorSquared", unit_circle(5), {0.5f, 0.5f, 0.5f, 0.5f, 2.0f}, {}, 1.5f, 0.8f * 0.8f},
        {"EqualResponseIsNotSmaller", unit_circle(5), {0.5f, 0.5f, 0.5f, 1.0f, 1.0f}, {}, 1.5f, 0.0f},
        {"UnprocessedVertexIsNotCounted", unit_circle(5), {0.5f, 0.5f, 0.5f, 0.5f, 2.0f}, {4}, 1.5f, 1.0f},
        // The four smaller vertices lie exactly at the radius: outside, so only the larger one counts.
        {"VertexAtRadiusIsNotCounted", axes, {2.0f, 0.5f, 0.5f, 0.5f, 0.5f}, {}, 1.0f, 0.0f},
        {"VertexJustInsideRadiusIsCounted", axes, {2.0f, 0.5f, 0.5f, 0.5f, 0.5f}, {}, 1.0000001f, 0.8f * 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshView view = fan(c.ring);
        const RegionParams region(c.radius_factor);
        const DetectionParams& params = region.params;
        VertexNeighbourVector records = fixtures::processed_records(params, c.ring.size() + 1);
        records[0].ScaleMap[0] = 1.0f;
        for (size_t i = 0; i < c.responses.size(); ++i) {
            records[i + 1].ScaleMap[0] = c.responses[i];
            records[i + 1].is_processed = c.unprocessed.count(static_cast<int>(i)) == 0;
        }
        for (int k = 0; k < 6; ++k)
            records[0].saliency_vector[k] = true;  // every bit is rewritten

        fixtures::CaptureConsole console;
        inhibit_scales(view, params, unit_diagonal, records);
        const std::vector<std::string> lines = console.out_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Inibition\.\.\.  time elapsed : [0-9.e+-]+ sec)")))
            << lines[0];

        EXPECT_EQ(records[0].ScaleMap[0], c.kept);
        EXPECT_EQ(records[0].saliency_vector[0], c.kept > 0.0f);
        for (int k = 1; k < 6; ++k) {
            EXPECT_EQ(records[0].ScaleMap[k], 0.0f);
            EXPECT_FALSE(records[0].saliency_vector[k]);
        }
    }
}

// Vertex 3 lies within the radius of vertex 0 but only behind the unprocessed vertices 1 and 2:
// they carry the region without being counted. Vertex 4 is an isolated single point.
TEST(Inhibition, UnprocessedVerticesCarryRegionAndInactiveOnesEndAtZero)
{
    const MeshView view = fixtures::view_from_neighbours({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}},
                                                         {{1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2}, {}});
    const RegionParams region;
    const DetectionParams& params = region.params;
    VertexNeighbourVector records = fixtures::processed_records(params, 5);
    const float responses[] = {1.0f, 2.0f, 2.0f, 0.5f, 0.7f};
    for (int v = 0; v < 5; ++v)
        records[v].ScaleMap[0] = responses[v];
    records[1].is_processed = false;
    records[2].is_processed = false;
    records[4].is_singlepoint = true;
    records[4].saliency_vector[0] = true;

    {
        fixtures::CaptureConsole console;
        inhibit_scales(view, params, unit_diagonal, records);
    }
    EXPECT_EQ(records[0].ScaleMap[0], 1.0f);  // larger than the one counted vertex, 3
    EXPECT_TRUE(records[0].saliency_vector[0]);
    for (int v : {1, 2, 4}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(records[v].ScaleMap, std::vector<float>(6, 0.0f));
    }
    EXPECT_TRUE(records[4].saliency_vector[0]);  // an inactive vertex's bits are left alone
}

// Vertex 0 loses its scale against {1, 2}; vertex 1, whose region is {0}, must still compare with
// 0's response from before the stage and lose too.
TEST(Inhibition, VotesUseResponsesFromBeforeTheStage)
{
    const MeshView view =
        fixtures::view_from_neighbours({{0, 0, 0}, {1, 0, 0}, {-1.2f, 0.5f, 0}}, {{1, 2}, {0, 2}, {0, 1}});
    const RegionParams region;
    const DetectionParams& params = region.params;
    VertexNeighbourVector records = fixtures::processed_records(params, 3);
    records[0].ScaleMap[0] = 1.0f;
    records[1].ScaleMap[0] = 0.5f;
    records[2].ScaleMap[0] = 2.0f;
    {
        fixtures::CaptureConsole console;
        inhibit_scales(view, params, unit_diagonal, records);
    }
    EXPECT_EQ(records[0].ScaleMap[0], 0.0f);
    EXPECT_EQ(records[1].ScaleMap[0], 0.0f);
    EXPECT_EQ(records[2].ScaleMap[0], 2.0f);
}

}  // namespace
