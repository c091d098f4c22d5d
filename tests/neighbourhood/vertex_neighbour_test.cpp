/*
 * Builds VertexNeighbour records from a DetectionParams and checks that they start out blank. The
 * helpers check the seed and the scalar fields, whose expected values are the same for any
 * parameters. The test itself compares the per-scale vectors, first with default parameters and
 * then with a changed num_scales.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/DetectionParams.h"
#include "neighbourhood/VertexNeighbour.h"

using namespace moraquin;

namespace {

void expect_zero_seed(const VertexSeed& seed)
{
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(seed.point[axis], 0.0f);
        EXPECT_EQ(seed.normals[axis], 0.0f);
        EXPECT_EQ(seed.color[axis], 0u);
    }
}

void expect_flags_false(const VertexNeighbour& record)
{
    EXPECT_EQ(record.United_scalevalue, 0.0f);
    EXPECT_FALSE(record.is_singlepoint);
    EXPECT_FALSE(record.is_processed);
    EXPECT_FALSE(record.is_salientvertex);
    EXPECT_FALSE(record.is_boundary_inhibited);
}

}  // namespace

TEST(VertexNeighbour, RecordFromParamsHoldsOneZeroEntryPerScale)
{
    DetectionParams params;
    const VertexNeighbour record(params);
    // Comparing whole vectors checks length and contents at once, so these three lines also pin
    // the default num_scales at 6.
    EXPECT_EQ(record.ScaleMap, std::vector<float>(6, 0.0f));
    EXPECT_EQ(record.is_local_maximum, std::vector<bool>(6, false));
    EXPECT_EQ(record.saliency_vector, std::vector<bool>(6, false));
    expect_zero_seed(record.seed);
    expect_flags_false(record);

    // The length follows num_scales, not a fixed six.
    params.num_scales = 3;
    const VertexNeighbour three(params);
    EXPECT_EQ(three.ScaleMap.size(), 3u);
    EXPECT_EQ(three.is_local_maximum.size(), 3u);
    EXPECT_EQ(three.saliency_vector.size(), 3u);
}
