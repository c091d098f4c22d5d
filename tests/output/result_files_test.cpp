#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
        result.points.insert(result.points.end(), {vertex.x, 0.0f, 0.0f});
        result.normals.insert(result.normals.end(), {0.0f, 0.0f, 0.0f});
        result.colours.insert(result.colours.end(), {0, 0, 0});
        result.saliency.push_back(vertex.saliency);
        result.salient.push_back(vertex.salient ? 1 : 0);
        result.boundary.push_back(0);
    }
    result.salient_order = std::move(order);
    return result;
}

float luma(const std::array<unsigned char, 3>& colour)
{
    return 0.2126f * colour[0] + 0.7152f * colour[1] + 0.0722f * colour[2];
}

}  // namespace

TEST(ResultOutput, SummaryListsSalientVerticesInSelectionOrder)
{
    const Result result = result_of({{0.5f, true, 1.0f}, {0.9f, false}, {0.7f, true, 0.1f}, {0.5f, true, -2.5f},
                                     {0.7f, true}, {0.0f, false}},
                                    {2, 4, 0, 3});
    std::ostringstream out;
    print_salient_summary(result, out);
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
    float previous = -1.0f;
    for (int step = 0; step <= 100; ++step) {
        const auto colour = colour_map(static_cast<float>(step) / 100.0f);
        EXPECT_GE(luma(colour), previous) << step;
        previous = luma(colour);
        const float distance =
            std::sqrt(std::pow(colour[0] - salient_colour[0], 2.0f) + std::pow(colour[1] - salient_colour[1], 2.0f) +
                      std::pow(colour[2] - salient_colour[2], 2.0f));
        EXPECT_GT(distance, 120.0f) << step;
    }
    EXPECT_GT(luma(colour_map(1.0f)) - luma(colour_map(0.0f)), 150.0f);
    EXPECT_EQ(colour_map(-1.0f), colour_map(0.0f));
    EXPECT_EQ(colour_map(2.0f), colour_map(1.0f));
    // Values that are not numbers get a colour of the map, never an index past it.
    EXPECT_EQ(colour_map(std::nanf("")), colour_map(0.0f));
    EXPECT_EQ(colour_map(std::numeric_limits<float>::infinity()), colour_map(1.0f));
}

TEST(ResultOutput, CsvRowsCarryTheBoundaryZoneFlagLast)
{
    Result result = result_of({{0.5f, true, 1.0f}, {0.25f, false, -2.5f}, {0.0f, false}});
    result.colours[3] = 255;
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
    EXPECT_FALSE(write_results_csv(result, "missing/out.csv", error));
    EXPECT_EQ(error, "cannot write 'missing/out.csv': No such file or directory");
}
