#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "fixtures.h"
#include "selection/scale_normalisation.h"

using namespace moraquin;

namespace {

// A strip of 7 x 2 vertices, spacing 1: bottom vertices 0 to 6, top 7 to 13. Vertex 3 has the
// neighbours 2, 4, 10 and 11; vertex 4 has 3, 5, 11 and 12; vertices 0, 3 and 6 are not adjacent.
struct NormalisationCase {
    const char* name;
    std::map<int, float> raw;  // scale-0 responses; every other response is 0
    std::set<int> single_points;
    std::set<int> unprocessed;
    std::set<int> preset_bits;  // scale-0 local-maximum bits set before the stages
    float maximum;
    std::map<int, float> expected;  // scale-0 responses after weighting; 0 elsewhere
    std::set<int> local_maxima;
};

// clang-format off
const NormalisationCase normalisation_cases[] = {
    // Maxima 1.0 (global, left out of the mean), 0.25 and 0.75: mean 0.5, weight 0.25.
    {"MaximaOfMeanHalfGiveWeightQuarter", {{0, 2.0f}, {3, 0.5f}, {6, 1.5f}}, {}, {}, {}, 2.0f,
     {{0, 0.25f}, {3, 0.0625f}, {6, 0.1875f}}, {0, 3, 6}},
    // Vertex 1 lies next to the global maximum; a zero response keeps whatever bit it had.
    {"OnlyGlobalMaximumGivesWeightZero", {{0, 2.0f}, {1, 1.0f}}, {}, {}, {5}, 2.0f, {}, {0, 5}},
    {"EqualNeighboursAreBothMaxima", {{0, 4.0f}, {3, 1.0f}, {4, 1.0f}}, {}, {}, {}, 4.0f,
     {{0, 0.5625f}, {3, 0.140625f}, {4, 0.140625f}}, {0, 3, 4}},
    // Single point 3 and unprocessed 11 are larger than their neighbour 4 but cannot take its bit;
    // the single point keeps its raw value and sets no maximum, the unprocessed one is normalised only.
    {"InactiveNeighboursNeverClearBit", {{0, 2.0f}, {3, 100.0f}, {4, 1.0f}, {11, 1.8f}}, {3}, {11}, {}, 2.0f,
     {{0, 0.25f}, {3, 100.0f}, {4, 0.125f}, {11, 0.9f}}, {0, 4}},
    {"UnprocessedRecordSetsScaleMaximum", {{0, 2.0f}, {5, 4.0f}}, {}, {5}, {}, 4.0f, {{0, 0.125f}, {5, 1.0f}}, {0}},
};
// clang-format on

TEST(ScaleNormalisation, ScalesAreNormalisedMarkedAndWeighted)
{
    for (const NormalisationCase& c : normalisation_cases) {
        SCOPED_TRACE(c.name);
        const MeshView view = fixtures::grid_view(7, 2, 1.0f);
        DetectionParams params;
        VertexNeighbourVector records = fixtures::processed_records(params, 14);
        for (const auto& [vertex, response] : c.raw)
            records[vertex].ScaleMap[0] = response;
        for (int vertex : c.single_points)
            records[vertex].is_singlepoint = true;
        for (int vertex : c.unprocessed)
            records[vertex].is_processed = false;
        for (int vertex : c.preset_bits)
            records[vertex].is_local_maximum[0] = true;

        const std::vector<float> maxima = compute_scale_maxima(params, records);
        normalize_scale_maps(params, maxima, records);
        weight_scale_maps(view, params, records);

        EXPECT_EQ(maxima, (std::vector<float>{c.maximum, 0, 0, 0, 0, 0}));
        for (int vertex = 0; vertex < 14; ++vertex) {
            SCOPED_TRACE(vertex);
            const VertexNeighbour& record = records[vertex];
            const auto expected = c.expected.find(vertex);
            EXPECT_FLOAT_EQ(record.ScaleMap[0], expected == c.expected.end() ? 0.0f : expected->second);
            EXPECT_EQ(record.is_local_maximum[0], c.local_maxima.count(vertex) == 1);
            for (int k = 1; k < 6; ++k) {
                EXPECT_EQ(record.ScaleMap[k], 0.0f);
                EXPECT_FALSE(record.is_local_maximum[k]);
            }
        }
    }
}

}  // namespace
