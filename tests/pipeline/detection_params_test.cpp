/*
 * Checks the settings record on its own, without a mesh: its starting values, the filter table
 * that set_epsilon builds and prints, and the conversion of a float count to an integer. The table
 * is empty until set_epsilon is called; that call stores epsilon, fills the table and writes one
 * line per filter to the given stream, so the tests compare table and print-out together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/DetectionParams.h"
#include "fixtures.h"

using namespace moraquin;

TEST(DetectionParams, ConstructorGivesTheDefaults)
{
    const DetectionParams params;
    EXPECT_EQ(params.cache_prefix, "");
    EXPECT_EQ(params.output_prefix, "");
    // The comparison is exact and needs the f suffix: the double 0.003 is not the value a float
    // member holds.
    EXPECT_EQ(params.epsilon_factor, 0.003f);
    EXPECT_EQ(params.scales, (std::vector<int32_t>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(params.num_scales, 6);
    EXPECT_EQ(params.filters_per_scale, 2);
    EXPECT_EQ(params.inhibition_ratio, 0.75f);
    EXPECT_EQ(params.inhibition_radius_factor, 0.05f);
    EXPECT_EQ(params.nms_ratio, 0.2f);
    EXPECT_EQ(params.nms_radius_factor, 0.07f);
    EXPECT_EQ(params.max_salient_vertices, 50);
    EXPECT_EQ(params.boundary_radius_factor, 7);
    EXPECT_TRUE(params.filter_table.empty());
}

namespace {

// Doubling the scales 3 to 8 gives 6 to 16 in steps of 2, and quadrupling them gives 12 to 32 in
// steps of 4. Both lists contain 12 and 16, so ten different ring counts remain of twelve.
const int32_t default_rings[] = {6, 8, 10, 12, 14, 16, 20, 24, 28, 32};

// The print-out of one table: "filter<j> first = <rings> second <radius>".
std::vector<std::string> filter_lines(const std::vector<std::string>& radii)
{
    std::vector<std::string> lines;
    for (size_t j = 0; j < radii.size(); ++j)
        lines.push_back("filter" + std::to_string(j) + " first = " + std::to_string(default_rings[j]) + " second " +
                        radii[j]);
    return lines;
}

}  // namespace

TEST(DetectionParams, FilterTableKeepsEachRingCountOnceWithItsRadius)
{
    struct Case {
        float epsilon;
        std::vector<std::string> printed_radii;
    };
    // With epsilon 0.5, 6 rings give radius 3 and 32 rings give 16. With epsilon 0 the radii are
    // all equal and ten entries still remain, so duplicates are recognised by ring count and not
    // by radius.
    const Case cases[] = {
        {0.5f, {"3", "4", "5", "6", "7", "8", "10", "12", "14", "16"}},
        {0.01f, {"0.06", "0.08", "0.1", "0.12", "0.14", "0.16", "0.2", "0.24", "0.28", "0.32"}},
        {0.0f, {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epsilon);
        DetectionParams params;
        fixtures::CaptureConsole console;
        params.set_epsilon(c.epsilon, std::cout);

        EXPECT_EQ(params.epsilon, c.epsilon);
        ASSERT_EQ(params.filter_table.size(), 10u);
        for (size_t j = 0; j < 10; ++j) {
            EXPECT_EQ(params.filter_table[j].rings, default_rings[j]);
            // The radius is the float product, bit for bit.
            EXPECT_EQ(params.filter_table[j].radius, static_cast<float>(default_rings[j]) * c.epsilon);
        }
        EXPECT_EQ(console.out_lines(), filter_lines(c.printed_radii));
        EXPECT_EQ(console.err(), "");
    }
}

TEST(DetectionParams, FiltersPerScaleDoesNotLimitTheTable)
{
    DetectionParams params;
    params.filters_per_scale = 1;
    fixtures::CaptureConsole console;
    params.set_epsilon(0.5f, std::cout);
    ASSERT_EQ(params.filter_table.size(), 10u);
    // 32 ends the full table too, so one filter per scale has not cut off the larger ring counts.
    EXPECT_EQ(params.filter_table.back().rings, 32);
    EXPECT_EQ(console.out_lines().size(), 10u);
}

TEST(DetectionParams, SecondEpsilonReplacesTheTableAndPrintsItAgain)
{
    DetectionParams params;
    fixtures::CaptureConsole console;
    params.set_epsilon(0.5f, std::cout);
    params.set_epsilon(0.01f, std::cout);

    // Ten and not twenty: the second call starts the table afresh, while the console keeps both
    // print-outs in call order.
    ASSERT_EQ(params.filter_table.size(), 10u);
    for (size_t j = 0; j < 10; ++j)
        EXPECT_EQ(params.filter_table[j].radius, static_cast<float>(default_rings[j]) * 0.01f);
    std::vector<std::string> expected = filter_lines({"3", "4", "5", "6", "7", "8", "10", "12", "14", "16"});
    const std::vector<std::string> second =
        filter_lines({"0.06", "0.08", "0.1", "0.12", "0.14", "0.16", "0.2", "0.24", "0.28", "0.32"});
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(console.out_lines(), expected);
}

TEST(DetectionParams, MaxSalientVerticesIsTruncatedTowardZero)
{
    struct Case {
        float value;
        int32_t stored;
    };
    // Truncation differs from rounding at 49.5, which gives 49, and from rounding down at -2.7,
    // which gives -2. A value of 0.7 becomes 0, which stands for no limit.
    const Case cases[] = {{50.0f, 50}, {30.9f, 30}, {49.5f, 49}, {0.7f, 0}, {-2.7f, -2}, {0.0f, 0}};
    for (const Case& c : cases) {
        DetectionParams params;
        params.set_max_salient_vertices(c.value);
        EXPECT_EQ(params.max_salient_vertices, c.stored) << c.value;
    }
}
