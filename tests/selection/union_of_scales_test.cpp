/*
 * Checks that uniting the scales adds a record's per-scale responses to its current saliency,
 * zeroes records that are single points or unprocessed, and returns and prints how many end above
 * zero.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "selection/union_of_scales.h"

using namespace moraquin;

namespace {

TEST(UnionOfScales, ResponsesAreAddedToCurrentValueAndPositiveOnesCounted)
{
    struct Case {
        const char* name;
        std::vector<float> responses;
        float before;
        bool single_point;
        bool processed;
        float after;
    };
    // In the first case the responses sum to 0.5 + 0.25 + 0.125 = 0.875, which lands on top of 1.0
    // and gives 1.875.
    const Case cases[] = {
        {"SumIsAddedToCurrentValue", {0.5f, 0.25f, 0, 0, 0, 0.125f}, 1.0f, false, true, 1.875f},
        {"PositiveSumFromZero", {0.25f, 0, 0, 0, 0, 0}, 0.0f, false, true, 0.25f},
        {"EveryScaleInhibited", {0, 0, 0, 0, 0, 0}, 0.0f, false, true, 0.0f},
        {"NegativeTotalIsNotCounted", {0.5f, 0, 0, 0, 0, 0}, -1.0f, false, true, -0.5f},
        // Added one by one to the current value, scale 0 first: summing the responses first, or
        // from the last scale, gives 2.76407409.
        {"ResponsesAreAddedInScaleOrder",
         {0.0775844008f, 0.117290959f, 0.664044023f, 0.719992042f, 0.439882994f, 0.709525406f},
         0.0357541479f,
         false,
         true,
         2.76407385f},
        {"SinglePointEndsAtZero", {1, 1, 1, 1, 1, 1}, 3.0f, true, true, 0.0f},
        {"UnprocessedEndsAtZero", {1, 1, 1, 1, 1, 1}, 3.0f, false, false, 0.0f},
    };
    DetectionParams params;
    VertexNeighbourVector records;
    // Records are pushed in case order, so index i in the checks below finds the case that built
    // the record.
    for (const Case& c : cases) {
        VertexNeighbour record(params);
        record.ScaleMap = c.responses;
        record.United_scalevalue = c.before;
        record.is_singlepoint = c.single_point;
        record.is_processed = c.processed;
        records.push_back(record);
    }

    fixtures::CaptureConsole console;
    // Three cases end above zero, with 1.875, 0.25 and 2.76407385; the results 0 and -0.5 are not
    // counted.
    EXPECT_EQ(unite_scales(params, records, std::cout), 3);
    EXPECT_EQ(console.out_lines(), (std::vector<std::string>{"Union....number of points with saliency >0 : 3"}));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The comparison is exact because another summation order changes only the last digits,
        // which a tolerance would hide.
        EXPECT_EQ(records[i].United_scalevalue, cases[i].after);
    }
}

TEST(UnionOfScales, NoPositiveSaliencyPrintsZeroCount)
{
    DetectionParams params;
    VertexNeighbourVector records = fixtures::processed_records(params, 3);
    fixtures::CaptureConsole console;
    unite_scales(params, records, std::cout);
    EXPECT_EQ(console.out(), "Union....number of points with saliency >0 : 0\n");
}

}  // namespace
