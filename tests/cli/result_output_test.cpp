/*
 * Checks how results leave the program: the salient summary, the colour ramp for saliency and the
 * CSV table. Records built by hand go through the output functions, and the text is compared
 * whole, so number format, column order and line ends are all fixed by these tests. The CSV rows
 * are checked in a string stream first and then in a file inside a temporary working directory,
 * where the relative names resolve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/result_output.h"
#include "fixtures.h"

namespace {

VertexNeighbour record(float saliency, bool salient, float x = 0.0f)
{
    VertexNeighbour made;
    made.United_scalevalue = saliency;
    made.is_salientvertex = salient;
    made.seed.point[0] = x;
    return made;
}

// The Rec. 709 weights sum to 1, so the result stays on the 0 to 255 scale of the channels.
float luma(const std::array<unsigned char, 3>& colour)
{
    return 0.2126f * colour[0] + 0.7152f * colour[1] + 0.0722f * colour[2];
}

}  // namespace

TEST(ResultOutput, SummaryListsSalientVerticesByDescendingSaliencyTiesToLowerIndex)
{
    // Vertex 1 has the highest saliency but is not salient, so it must not appear. Vertices 2 and
    // 4 tie at 0.7, 0 and 3 at 0.5.
    const VertexNeighbourVector records = {
        record(0.5f, true, 1.0f),  record(0.9f, false), record(0.7f, true, 0.1f),
        record(0.5f, true, -2.5f), record(0.7f, true),  record(0.0f, false),
    };
    EXPECT_EQ(salient_vertices_in_order(records), (std::vector<int32_t>{2, 4, 0, 3}));

    std::ostringstream out;
    print_salient_summary(records, out);
    // Nine significant digits tell any two floats apart, so 0.7f shows as 0.699999988, while 0.5
    // is exact and stays short.
    EXPECT_EQ(out.str(),
              "salient vertices: 4\n"
              "2 0.699999988 0.100000001 0 0\n"
              "4 0.699999988 0 0 0\n"
              "0 0.5 1 0 0\n"
              "3 0.5 -2.5 0 0\n");

    std::ostringstream none;
    print_salient_summary({record(0.3f, false)}, none);
    EXPECT_EQ(none.str(), "salient vertices: 0\n");
}

TEST(ResultOutput, ColourMapGrowsLighterAndSalientColourStandsApart)
{
    // Below any luma, so step 0 passes the comparison.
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
    // Values outside 0 to 1 take the colour of the nearer end.
    EXPECT_EQ(colour_map(-1.0f), colour_map(0.0f));
    EXPECT_EQ(colour_map(2.0f), colour_map(1.0f));
}

TEST(ResultOutput, CsvRowsCarryTheBoundaryZoneFlagLast)
{
    VertexNeighbourVector records = {record(0.5f, true, 1.0f), record(0.25f, false, -2.5f), record(0.0f, false)};
    records[1].seed.color[0] = 255;
    const std::string expected =
        "vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient,boundary\n"
        "0,1,0,0,0,0,0,0,0,0,0.5,1,0\n"
        "1,-2.5,0,0,0,0,0,255,0,0,0.25,0,1\n"
        "2,0,0,0,0,0,0,0,0,0,0,0,0\n";
    // The zone may stop short of the last vertices: they are outside.
    const std::vector<uint8_t> zone = {0, 1};
    std::ostringstream out;
    EXPECT_TRUE(write_results_csv(records, zone, out));
    EXPECT_EQ(out.str(), expected);

    fixtures::ScopedTempDir directory;
    std::string error;
    ASSERT_TRUE(write_results_csv(records, zone, "out.csv", error)) << error;
    EXPECT_EQ(fixtures::read_file("out.csv"), expected);
    // The missing parent directory is not created; the call fails and the system's reason ends the
    // message.
    EXPECT_FALSE(write_results_csv(records, zone, "missing/out.csv", error));
    EXPECT_EQ(error, "moraquin: cannot write 'missing/out.csv': No such file or directory");
}
