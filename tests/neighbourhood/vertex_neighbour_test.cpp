#include <gtest/gtest.h>

#include <vector>

#include "neighbourhood/VertexNeighbour.h"
#include "common/DetectionParams.h"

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

// A record with every field away from its default.
VertexNeighbour filled_record(const DetectionParams& params)
{
    VertexNeighbour record(params);
    record.seed = {{1.5f, -2.0f, 3.25f}, {0.0f, 0.6f, 0.8f}, {255, 128, 7}};
    for (size_t k = 0; k < record.ScaleMap.size(); ++k) {
        record.ScaleMap[k] = 0.5f * static_cast<float>(k + 1);
        record.is_local_maximum[k] = k % 2 == 0;
        record.saliency_vector[k] = k % 3 == 0;
    }
    record.United_scalevalue = 0.75f;
    record.is_singlepoint = true;
    record.is_processed = true;
    record.is_salientvertex = true;
    record.is_boundary_inhibited = true;
    return record;
}

void expect_same_record(const VertexNeighbour& actual, const VertexNeighbour& expected)
{
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(actual.seed.point[axis], expected.seed.point[axis]);
        EXPECT_EQ(actual.seed.normals[axis], expected.seed.normals[axis]);
        EXPECT_EQ(actual.seed.color[axis], expected.seed.color[axis]);
    }
    EXPECT_EQ(actual.ScaleMap, expected.ScaleMap);
    EXPECT_EQ(actual.is_local_maximum, expected.is_local_maximum);
    EXPECT_EQ(actual.saliency_vector, expected.saliency_vector);
    EXPECT_EQ(actual.United_scalevalue, expected.United_scalevalue);
    EXPECT_EQ(actual.is_singlepoint, expected.is_singlepoint);
    EXPECT_EQ(actual.is_processed, expected.is_processed);
    EXPECT_EQ(actual.is_salientvertex, expected.is_salientvertex);
    EXPECT_EQ(actual.is_boundary_inhibited, expected.is_boundary_inhibited);
}

}  // namespace

TEST(VertexNeighbour, RecordFromParamsHoldsOneZeroEntryPerScale)
{
    DetectionParams params;
    const VertexNeighbour record(params);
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

TEST(VertexNeighbour, PlaceholderCopiesStayPlaceholders)
{
    const VertexNeighbour placeholder;
    const VertexNeighbour copy = placeholder;
    for (const VertexNeighbour* record : {&placeholder, &copy}) {
        EXPECT_TRUE(record->ScaleMap.empty());
        EXPECT_TRUE(record->is_local_maximum.empty());
        EXPECT_TRUE(record->saliency_vector.empty());
        expect_zero_seed(record->seed);
        expect_flags_false(*record);
    }
}

TEST(VertexNeighbour, CopiesAreDeepAndCarryEveryField)
{
    const DetectionParams params;
    const VertexNeighbour source = filled_record(params);

    VertexNeighbour constructed = source;
    VertexNeighbour assigned;  // a placeholder receiving a full record
    assigned = source;
    expect_same_record(constructed, source);
    expect_same_record(assigned, source);
    EXPECT_EQ(assigned.ScaleMap.size(), 6u);

    // Changing a copy leaves the source as it was.
    assigned.ScaleMap[0] = 9.0f;
    assigned.is_local_maximum[1] = true;
    assigned.saliency_vector[1] = true;
    assigned.is_boundary_inhibited = false;
    expect_same_record(source, filled_record(params));
}
