/*
 * Checks the text and colours written for a detection result: the salient summary, the colour map
 * and the CSV table. The small cases go through result_of, which fills the parallel arrays of a
 * Result in step, and compare the output character by character with literal text. The last test
 * fills a large Result from random bit patterns instead and takes snprintf as its reference. Both
 * CSV tests write to a stream and to a file, and expect the same bytes from each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "output/result_files.h"

using namespace moraquin;

namespace {

struct Vertex {
    float saliency;
    bool salient;
    float x = 0.0f;
};

// A result of these vertices, the salient ones in `order`.
Result result_of(const std::vector<Vertex>& vertices, std::vector<int32_t> order = {})
{
    Result result;
    for (const Vertex& vertex : vertices) {
        // Points, normals and colours are flat arrays with three entries per vertex, so vertex i
        // starts at 3 * i. Each pass must extend all six arrays, or later vertices would be read
        // from the wrong place.
        result.points.insert(result.points.end(), {vertex.x, 0.0f, 0.0f});
        result.normals.insert(result.normals.end(), {0.0f, 0.0f, 0.0f});
        result.colours.insert(result.colours.end(), {0, 0, 0});
        result.saliency.push_back(vertex.saliency);
        result.salient.push_back(vertex.salient ? 1 : 0);
        result.boundary.push_back(0);
    }
    // The order is stored as given and not derived from the salient flags, so a caller must keep
    // the two consistent.
    result.salient_order = std::move(order);
    return result;
}

float luma(const std::array<unsigned char, 3>& colour)
{
    // These are the Rec. 709 weights. They add up to 1, so the result stays on the 0 to 255 scale
    // of the channels.
    return 0.2126f * colour[0] + 0.7152f * colour[1] + 0.0722f * colour[2];
}

}  // namespace

TEST(ResultOutput, SummaryListsSalientVerticesInSelectionOrder)
{
    // Vertex 1 has the highest saliency but is not salient, so it must not appear. The order 2, 4,
    // 0, 3 differs from index order, which shows that the rows follow salient_order.
    const Result result = result_of({{0.5f, true, 1.0f}, {0.9f, false}, {0.7f, true, 0.1f}, {0.5f, true, -2.5f},
                                     {0.7f, true}, {0.0f, false}},
                                    {2, 4, 0, 3});
    std::ostringstream out;
    print_salient_summary(result, out);
    // Each row gives index, saliency and position. Nine significant digits identify a float
    // exactly, so 0.7f appears as 0.699999988 while 0.5f stays short.
    EXPECT_EQ(out.str(),
              "salient vertices: 4\n"
              "2 0.699999988 0.100000001 0 0\n"
              "4 0.699999988 0 0 0\n"
              "0 0.5 1 0 0\n"
              "3 0.5 -2.5 0 0\n");

    std::ostringstream none;
    print_salient_summary(result_of({{0.3f, false}}), none);
    EXPECT_EQ(none.str(), "salient vertices: 0\n");
}

TEST(ResultOutput, ColourMapGrowsLighterAndSalientColourStandsApart)
{
    // Lies below every possible luma, so the first step passes.
    float previous = -1.0f;
    for (int step = 0; step <= 100; ++step) {
        const auto colour = colour_map(static_cast<float>(step) / 100.0f);
        // Equal neighbours are allowed here; the check of the two ends after the loop rules out a
        // flat map.
        EXPECT_GE(luma(colour), previous) << step;
        previous = luma(colour);
        const float distance =
            std::sqrt(std::pow(colour[0] - salient_colour[0], 2.0f) + std::pow(colour[1] - salient_colour[1], 2.0f) +
                      std::pow(colour[2] - salient_colour[2], 2.0f));
        EXPECT_GT(distance, 120.0f) << step;
    }
    EXPECT_GT(luma(colour_map(1.0f)) - luma(colour_map(0.0f)), 150.0f);
    // Inputs outside 0 to 1 take the colour of the nearer end.
    EXPECT_EQ(colour_map(-1.0f), colour_map(0.0f));
    EXPECT_EQ(colour_map(2.0f), colour_map(1.0f));
    // Values that are not numbers get a colour of the map, never an index past it.
    EXPECT_EQ(colour_map(std::nanf("")), colour_map(0.0f));
    EXPECT_EQ(colour_map(std::numeric_limits<float>::infinity()), colour_map(1.0f));
}

TEST(ResultOutput, CsvRowsCarryTheBoundaryZoneFlagLast)
{
    Result result = result_of({{0.5f, true, 1.0f}, {0.25f, false, -2.5f}, {0.0f, false}});
    // Entry 3 is the red channel of vertex 1, the first of its three.
    result.colours[3] = 255;
    // Vertex 0 is salient only and vertex 1 is in the boundary zone only, so swapping the last two
    // columns would change the text.
    result.boundary = {0, 1, 0};
    const std::string expected =
        "vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient,boundary\n"
        "0,1,0,0,0,0,0,0,0,0,0.5,1,0\n"
        "1,-2.5,0,0,0,0,0,255,0,0,0.25,0,1\n"
        "2,0,0,0,0,0,0,0,0,0,0,0,0\n";
    std::ostringstream out;
    EXPECT_TRUE(write_results_csv(result, out));
    EXPECT_EQ(out.str(), expected);

    fixtures::ScopedTempDir directory;
    std::string error;
    ASSERT_TRUE(write_results_csv(result, "out.csv", error)) << error;
    EXPECT_EQ(fixtures::read_file("out.csv"), expected);
    // The parent directory does not exist, so the call must return false and name both the path
    // and the system's reason.
    EXPECT_FALSE(write_results_csv(result, "missing/out.csv", error));
    EXPECT_EQ(error, "cannot write 'missing/out.csv': No such file or directory");
}

// The table of a mesh of several blocks of rows, on one thread and on several, is the one printf
// gives row by row, for floats of every kind: every exponent, subnormals, zeros of both signs,
// infinities, not-a-numbers of both signs, and the shortest and longest digit strings.
TEST(ResultOutput, CsvNumbersAreThoseOfPrintfInEveryBlock)
{
    const std::vector<float> special = {0.0f,
                                        -0.0f,
                                        1.0f,
                                        0.1f,
                                        -2.5f,
                                        1e-45f,
                                        -1.17549435e-38f,
                                        3.40282347e38f,
                                        123456789.0f,
                                        0.000123456789f,
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN(),
                                        -std::numeric_limits<float>::quiet_NaN()};
    // The fixed seed gives the same bit patterns in every run, so a failure can be repeated.
    std::mt19937 bits(7);
    auto any_float = [&](size_t k) {
        // Every fifth slot takes a listed value: slots 0, 5, ... 65 go through all fourteen, and
        // slot 70 starts again.
        if (k % 5 == 0)
            return special[(k / 5) % special.size()];
        const uint32_t word = static_cast<uint32_t>(bits());
        float value;
        // Copying the bytes turns any 32-bit pattern into a float without breaking the aliasing
        // rules.
        std::memcpy(&value, &word, sizeof value);
        return value;
    };
    Result result;
    const size_t vertices = 5000;  // blocks of rows: two whole ones and part of a third
    for (size_t i = 0; i < vertices; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            // A vertex uses seven slots, 7 * i to 7 * i + 6: three for the point, three for the
            // normal and one for the saliency. Since 7 and 5 share no factor, the special values
            // reach all seven float columns.
            result.points.push_back(any_float(7 * i + axis));
            result.normals.push_back(any_float(7 * i + 3 + axis));
            result.colours.push_back(static_cast<uint8_t>(bits()));
        }
        result.saliency.push_back(any_float(7 * i + 6));
        result.salient.push_back(static_cast<uint8_t>(i % 3 == 0));
        result.boundary.push_back(static_cast<uint8_t>(i % 7 == 0));
    }
    std::string expected = "vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient,boundary\n";
    for (size_t i = 0; i < vertices; ++i) {
        // A %.9g float takes at most 15 characters, so a row needs well under 200.
        char row[512];
        auto d = [&](float value) { return static_cast<double>(value); };
        const float* p = &result.points[3 * i];
        const float* n = &result.normals[3 * i];
        const uint8_t* c = &result.colours[3 * i];
        std::snprintf(row, sizeof row, "%zu,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%u,%u,%u,%.9g,%d,%d\n", i, d(p[0]), d(p[1]),
                      d(p[2]), d(n[0]), d(n[1]), d(n[2]), unsigned{c[0]}, unsigned{c[1]}, unsigned{c[2]},
                      d(result.saliency[i]), result.salient[i], result.boundary[i]);
        expected += row;
    }
    fixtures::ScopedTempDir directory;
    for (const int threads : {1, 4}) {
        // Only the thread count changes between rounds, so any difference in the text comes from
        // how the work is split.
        result.settings.threads = threads;
        std::ostringstream out;
        EXPECT_TRUE(write_results_csv(result, out));
        EXPECT_EQ(out.str(), expected) << threads << " threads";
        std::string error;
        ASSERT_TRUE(write_results_csv(result, "table.csv", error)) << error;
        EXPECT_EQ(fixtures::read_file("table.csv"), expected) << threads << " threads";
    }
}
