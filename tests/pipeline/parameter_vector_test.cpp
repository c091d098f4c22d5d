/*
 * Feeds arrays of doubles to apply_parameter_vector and compares the settings that result with a
 * full expected record. The column count, 1, 4 or 7, selects which settings are taken, and the
 * others keep their earlier values. Input is accepted or refused as a whole: a refusal returns
 * false, fills error and leaves the settings as they were. Whether accepted values make sense is a
 * separate question, put to meaningless_parameter once the vector has been applied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "common/DetectionParams.h"
#include "parameter_settings.h"
#include "pipeline/parameter_vector.h"

using namespace moraquin;

namespace {

using fixtures::record_defaults;
using fixtures::Settings;
using fixtures::settings_of;

const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(ParameterVector, ColumnCountDecidesWhichFieldsAreSet)
{
    struct Case {
        const char* what;
        std::vector<double> values;
        // Given apart from values because one case passes seven values as a single column, of
        // which just the first, 30.9, is used.
        size_t columns;
        // The order is epsilon factor, inhibition ratio, inhibition radius factor, maximum count,
        // suppression ratio, suppression radius factor, boundary factor. Vectors of four or seven
        // values follow it from the start; a single value sets the fourth.
        Settings expected;
    };
    // The count passes through float, and 2147483520, or 2^31 - 128, is the largest float below
    // 2^31. p7 is truncated from the double instead: 2147483647.9 gives 2147483647, although as a
    // float it would round up to 2^31.
    const Case cases[] = {
        {"one value: the count alone, truncated", {30.9}, 1, {0.003f, 0.75f, 0.05f, 30, 0.2f, 0.07f, 7}},
        {"a column of seven counts as one value",
         {30.9, 0.6, 0.04, 12, 0.3, 0.05, 4},
         1,
         {0.003f, 0.75f, 0.05f, 30, 0.2f, 0.07f, 7}},
        {"four values", {0.004, 0.6, 0.04, 30}, 4, {0.004f, 0.6f, 0.04f, 30, 0.2f, 0.07f, 7}},
        {"seven values, p7 truncated",
         {0.004, 0.6, 0.04, 30, 0.3, 0.05, 3.9},
         7,
         {0.004f, 0.6f, 0.04f, 30, 0.3f, 0.05f, 3}},
        {"zero count means no limit", {0.0}, 1, {0.003f, 0.75f, 0.05f, 0, 0.2f, 0.07f, 7}},
        {"largest count a float keeps below 2^31",
         {2147483520.0},
         1,
         {0.003f, 0.75f, 0.05f, 2147483520, 0.2f, 0.07f, 7}},
        {"largest p7",
         {0.004, 0.6, 0.04, 30, 0.3, 0.05, 2147483647.9},
         7,
         {0.004f, 0.6f, 0.04f, 30, 0.3f, 0.05f, 2147483647}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetectionParams params;
        std::string error;
        ASSERT_TRUE(apply_parameter_vector(params, c.values.data(), c.columns, error));
        EXPECT_EQ(settings_of(params), c.expected);
        EXPECT_EQ(error, "");
    }
}

TEST(ParameterVector, WrongColumnCountIsRejectedWithoutChange)
{
    // Eight values, so that the largest column count tried stays within the array.
    const std::vector<double> values = {0.004, 0.6, 0.04, 30, 0.3, 0.05, 4, 1};
    for (size_t columns : {0u, 2u, 3u, 5u, 6u, 8u}) {
        DetectionParams params;
        std::string error;
        EXPECT_FALSE(apply_parameter_vector(params, values.data(), columns, error)) << columns;
        EXPECT_EQ(error, "argument 3 not defined properly:1,4 or 7 double vals");
        EXPECT_EQ(settings_of(params), record_defaults) << columns;
    }
    DetectionParams params;
    std::string error;
    // A null pointer is refused even with a permitted column count, and with the same message.
    EXPECT_FALSE(apply_parameter_vector(params, nullptr, 1, error));
    EXPECT_EQ(error, "argument 3 not defined properly:1,4 or 7 double vals");
    EXPECT_EQ(settings_of(params), record_defaults);
}

TEST(ParameterVector, UnusableValueIsRejectedWithoutChangingAnyField)
{
    struct Case {
        std::vector<double> values;
        // The name gives the position in the vector passed in: the maximum count is p1 when it
        // stands alone and p4 among four or seven values.
        const char* culprit;
    };
    // The good values come first, so a partial application would show in the record.
    const Case cases[] = {
        {{not_a_number}, "p1"},
        {{-inf}, "p1"},
        {{2147483647.0}, "p1"},  // rounds to 2^31 as a float: no int32 count
        {{-1e10}, "p1"},
        {{0.004, not_a_number, 0.04, 30}, "p2"},
        {{0.004, 0.6, 1e39, 30}, "p3"},  // beyond the float range
        {{0.004, 0.6, 0.04, inf}, "p4"},
        {{0.004, 0.6, 0.04, 3e9}, "p4"},
        {{0.004, 0.6, 0.04, 30, 0.3, -inf, 4}, "p6"},
        {{0.004, 0.6, 0.04, 30, 0.3, 0.05, not_a_number}, "p7"},
        {{0.004, 0.6, 0.04, 30, 0.3, 0.05, 2147483648.0}, "p7"},
        {{0.004, 0.6, 0.04, 30, 0.3, 0.05, -2147483649.0}, "p7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.culprit << " of " << c.values.size());
        DetectionParams params;
        std::string error;
        EXPECT_FALSE(apply_parameter_vector(params, c.values.data(), c.values.size(), error));
        EXPECT_EQ(settings_of(params), record_defaults);
        EXPECT_NE(error.find(c.culprit), std::string::npos) << error;
        EXPECT_NE(error, "argument 3 not defined properly:1,4 or 7 double vals");
    }
}

TEST(ParameterVector, TwoInputDefaultsUseBoundaryFactorTwo)
{
    DetectionParams params;
    std::string error;
    // Each value differs from its default, so a setting that apply_default_parameters left alone
    // would show in the comparison.
    const double values[] = {0.004, 0.6, 0.04, 30, 0.3, 0.05, 4};
    ASSERT_TRUE(apply_parameter_vector(params, values, 7, error));
    apply_default_parameters(params);
    EXPECT_EQ(settings_of(params), (Settings{0.003f, 0.75f, 0.05f, 50, 0.2f, 0.07f, 2}));
}

// The MATLAB call keeps such values; the command line and the Python package refuse them.
TEST(ParameterVector, SettingsThatCannotMeanAnythingAreNamed)
{
    struct Case {
        std::vector<double> values;
        std::string named;  // empty: meaningful
    };
    // The limits are sharp: an inhibition ratio of 0.999 passes and 1 does not, an inhibition
    // radius factor of 1e-9 passes and 0 does not. The suppression radius and boundary factors may
    // be 0. Cases with four values leave the last three settings at the constructor's defaults, so
    // the problem named comes from the values given.
    const Case cases[] = {
        {{0.003, 0.75, 0.05, 50, 0.2, 0.07, 2}, ""},
        {{1e-9, 0.999, 1e-9, 0, -1, 0, 0}, ""},  // no suppression, no zone, no limit: all mean something
        {{0.003, 0.75, 0.05, -5}, "max_salient_vertices -5 is negative: give 0 for no limit"},
        {{0, 0.75, 0.05, 50}, "epsilon_factor 0 is not positive"},
        {{-0.003, 0.75, 0.05, 50}, "epsilon_factor -0.003"},
        {{0.003, 1, 0.05, 50}, "inhibition_ratio 1 is 1 or more"},
        {{0.003, 1.5, 0.05, 50}, "inhibition_ratio 1.5"},
        {{0.003, 0.75, 0, 50}, "inhibition_radius_factor 0 is not positive"},
        {{0.003, 0.75, -0.05, 50}, "inhibition_radius_factor -0.05"},
        {{0.003, 0.75, 0.05, 50, 0.2, -0.07, 2}, "nms_radius_factor -0.07 is negative"},
        {{0.003, 0.75, 0.05, 50, 0.2, 0.07, -1}, "boundary_radius_factor -1 is negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.values[0] << " " << c.values[1] << " " << c.values[2]);
        DetectionParams params;
        std::string error;
        ASSERT_TRUE(apply_parameter_vector(params, c.values.data(), c.values.size(), error)) << error;
        const std::string problem = meaningless_parameter(params);
        // An empty name needs its own comparison, since the prefix test would accept any message
        // for it.
        if (c.named.empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_EQ(problem.rfind(c.named, 0), 0u) << problem;
    }
}
