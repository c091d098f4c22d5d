#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>
#include <set>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "selection/inhibition.h"
#include "selection/region_growth.h"

using namespace moraquin;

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
        inhibit_scales(view, params, unit_diagonal, records, std::cout);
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
        inhibit_scales(view, params, unit_diagonal, records, std::cout);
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
        inhibit_scales(view, params, unit_diagonal, records, std::cout);
    }
    EXPECT_EQ(records[0].ScaleMap[0], 0.0f);
    EXPECT_EQ(records[1].ScaleMap[0], 0.0f);
    EXPECT_EQ(records[2].ScaleMap[0], 2.0f);
}

// The votes written out plainly, over the region as the region growth collects it, scale by
// scale.
void plain_votes(const MeshView& view, const DetectionParams& params, float radius,
                 const VertexNeighbourVector& records, int32_t centre, std::vector<float>& responses,
                 std::vector<uint8_t>& kept)
{
    const size_t scales = static_cast<size_t>(params.num_scales);
    responses.assign(scales, 0.0f);
    kept.assign(scales, 0);
    if (!is_active(records[static_cast<size_t>(centre)]))
        return;
    const std::vector<float>& own = records[static_cast<size_t>(centre)].ScaleMap;
    std::vector<int32_t> smaller(scales, 0);
    int32_t counted = 0;
    RegionWorkspace workspace;
    workspace.start(view.vertex_count());
    workspace.visited.visit(centre);
    grow_region(view, centre, workspace, [&](int32_t vertex) {
        if (!(radius > point_distance(view.point(centre), view.point(vertex))))
            return false;
        if (records[static_cast<size_t>(vertex)].is_processed) {
            ++counted;
            for (size_t k = 0; k < scales; ++k)
                smaller[k] += own[k] > records[static_cast<size_t>(vertex)].ScaleMap[k] ? 1 : 0;
        }
        return true;
    });
    for (size_t k = 0; k < scales; ++k)
        if (static_cast<float>(smaller[k]) > static_cast<float>(counted) * params.inhibition_ratio) {
            const float fraction = static_cast<float>(smaller[k]) / static_cast<float>(counted);
            kept[k] = 1;
            responses[k] = fraction * fraction * own[k];
        }
}

// Records of responses in quarter steps up to levels / 4, with ties, about one in `one_in` of them
// not processed and about one in `one_in` a single point.
VertexNeighbourVector scrambled_records(const DetectionParams& params, size_t vertex_count, unsigned seed, int levels,
                                        unsigned one_in)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(0, levels);
    VertexNeighbourVector records = fixtures::processed_records(params, vertex_count);
    for (VertexNeighbour& record : records) {
        for (float& response : record.ScaleMap)
            response = 0.25f * static_cast<float>(level(random));
        record.is_processed = random() % one_in != 0;
        record.is_singlepoint = random() % one_in == 0;
    }
    return records;
}

// Neighbour lists with repeats, indices outside the mesh and more neighbours than a row holds,
// responses with ties, unprocessed and inactive vertices, with scale counts filling one to four
// vectors of four (six is the usual) and more than they hold: every vertex's row equals the
// plain region walk's, for ranges of the vertices one at a time and several in one pass (out of
// order, one of them empty), with one or three workers.
TEST(Inhibition, VotesEqualPlainRegionWalkOnIrregularViews)
{
    const MeshView view = fixtures::irregular_view(300, 11);
    for (int32_t scales : {3, 6, 10, 16, 18}) {
        SCOPED_TRACE(scales);
        DetectionParams params;
        params.num_scales = scales;
        params.set_inhibition_radius_factor(0.2f);
        const VertexNeighbourVector records = scrambled_records(params, 300, static_cast<unsigned>(scales), 6, 10);
        const InhibitionInput input = inhibition_input(params, records);
        for (int threads : {1, 3}) {
            params.threads = threads;
            const std::vector<InhibitionRows> one_at_a_time = {
                inhibit_range(view, params, unit_diagonal, input, 0, 120),
                inhibit_range(view, params, unit_diagonal, input, 120, 300)};
            const std::vector<std::pair<int32_t, int32_t>> ranges = {
                {200, 300}, {0, 50}, {50, 50}, {120, 200}, {50, 120}};
            std::vector<int32_t> told;
            const std::vector<InhibitionRows> in_one_pass = inhibit_ranges(
                view, params, unit_diagonal, input, ranges, [&](int32_t vertex) { told.push_back(vertex); });
            std::vector<int32_t> in_range_order;
            for (size_t r = 0; r < ranges.size(); ++r) {
                EXPECT_EQ(in_one_pass[r].begin, ranges[r].first);
                EXPECT_EQ(in_one_pass[r].end, ranges[r].second);
                for (int32_t v = ranges[r].first; v < ranges[r].second; ++v)
                    in_range_order.push_back(v);
            }
            EXPECT_EQ(told, in_range_order);
            for (const std::vector<InhibitionRows>* split : {&one_at_a_time, &in_one_pass}) {
                for (const InhibitionRows& rows : *split) {
                    for (int32_t v = rows.begin; v < rows.end; ++v) {
                        SCOPED_TRACE(v);
                        std::vector<float> responses;
                        std::vector<uint8_t> kept;
                        plain_votes(view, params, 0.2f, records, v, responses, kept);
                        const size_t at = static_cast<size_t>(v - rows.begin) * static_cast<size_t>(scales);
                        for (size_t k = 0; k < static_cast<size_t>(scales); ++k) {
                            EXPECT_EQ(rows.responses[at + k], responses[k]) << k;
                            if (is_active(records[static_cast<size_t>(v)])) {
                                EXPECT_EQ(rows.kept[at + k], kept[k]) << k;
                            }
                        }
                    }
                }
            }
        }
    }
}

// A grid in row order, so that neighbouring centres' regions overlap as on a real mesh, cut by a
// slit that vertices within the radius lie behind, with a few vertices of nine and more
// neighbours: every vertex's row equals the plain region walk's, for radii from a few spacings
// to most of the grid.
TEST(Inhibition, VotesEqualPlainRegionWalkWhereNeighbouringRegionsOverlap)
{
    constexpr int side = 24;
    std::vector<std::array<float, 3>> points;
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            points.push_back({static_cast<float>(column) / side, static_cast<float>(row) / side,
                              0.01f * static_cast<float>((row * 7 + column * 3) % 5)});
    auto index = [](int row, int column) { return row * side + column; };
    // No edge crosses between columns 11 and 12 below row 16.
    auto cut = [](int row, int column, int other_column) {
        return row < 16 && std::min(column, other_column) == 11 && std::max(column, other_column) == 12;
    };
    std::vector<std::vector<int>> neighbours(points.size());
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int r = row + dr, c = column + dc;
                    if ((dr == 0 && dc == 0) || r < 0 || r >= side || c < 0 || c >= side || cut(row, column, c))
                        continue;
                    // Diagonals only in one direction, as a triangulation has them; every tenth
                    // vertex keeps both.
                    if (dr != 0 && dc != 0 && dr != dc && index(row, column) % 10 != 0)
                        continue;
                    neighbours[static_cast<size_t>(index(row, column))].push_back(index(r, c));
                }
    // Every tenth vertex also reaches two vertices away along its row and column: more
    // neighbours than a row holds.
    for (int row = 0; row + 2 < side; ++row)
        for (int column = 0; column + 2 < side; ++column)
            if (index(row, column) % 10 == 0 && !cut(row, column, column + 2) && !cut(row, column + 1, column + 2)) {
                neighbours[static_cast<size_t>(index(row, column))].push_back(index(row, column + 2));
                neighbours[static_cast<size_t>(index(row, column))].push_back(index(row + 2, column));
            }
    const MeshView view = fixtures::view_from_neighbours(points, neighbours);
    ASSERT_TRUE(view.wide(index(5, 20)));
    DetectionParams params;
    const VertexNeighbourVector records = scrambled_records(params, points.size(), 5, 5, 12);
    const InhibitionInput input = inhibition_input(params, records);
    for (float radius : {0.09f, 0.2f, 0.6f}) {
        SCOPED_TRACE(radius);
        params.set_inhibition_radius_factor(radius);
        for (int threads : {1, 3}) {
            params.threads = threads;
            const InhibitionRows rows =
                inhibit_range(view, params, unit_diagonal, input, 0, static_cast<int32_t>(points.size()));
            for (int32_t v = 0; v < rows.end; ++v) {
                SCOPED_TRACE(v);
                std::vector<float> responses;
                std::vector<uint8_t> kept;
                plain_votes(view, params, radius, records, v, responses, kept);
                const size_t at = static_cast<size_t>(v) * responses.size();
                for (size_t k = 0; k < responses.size(); ++k) {
                    EXPECT_EQ(rows.responses[at + k], responses[k]) << k;
                    if (is_active(records[static_cast<size_t>(v)])) {
                        EXPECT_EQ(rows.kept[at + k], kept[k]) << k;
                    }
                }
            }
        }
    }
}

}  // namespace
