/*
 * Runs report_boundary_zone on eight hand-made records and one zone mask, changing only the limit
 * on salient vertices. The vertex and zone counts must therefore stay fixed, while the counts of
 * strongest candidates follow the limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pipeline/boundary_zone_report.h"

using namespace moraquin;

namespace {

VertexNeighbour candidate(float saliency, bool active = true)
{
    VertexNeighbour record;
    record.United_scalevalue = saliency;
    record.is_processed = active;
    return record;
}

}  // namespace

TEST(BoundaryZoneReport, CountsTheZoneAndTheStrongestCandidatesInIt)
{
    // Vertex 5 is the strongest but not active; ties go to the lower index.
    const VertexNeighbourVector records = {candidate(0.9f), candidate(0.5f),        candidate(0.0f),  candidate(0.7f),
                                           candidate(0.7f), candidate(2.0f, false), candidate(-1.0f), candidate(0.1f)};
    const std::vector<uint8_t> zone = {1, 0, 1, 0, 1, 1, 1};  // vertex 7 past its end: outside
    struct Case {
        int32_t max_salient;
        size_t strongest;
        size_t strongest_in_zone;
    };
    // With limit 2, the tie at 0.7 goes to vertex 3, outside the zone, so only vertex 0 counts
    // there. Limits of zero or less act as no limit.
    const Case cases[] = {
        {1, 1, 1},   // 0
        {2, 2, 1},   // 0, 3
        {3, 3, 2},   // 0, 3, 4
        {50, 6, 2},  // every positive active one: 0, 3, 4, 1, 7 ... and no more
        {0, 6, 2},  {-3, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_salient);
        const BoundaryZoneReport report = report_boundary_zone(records, zone, c.max_salient);
        EXPECT_EQ(report.vertices, 8u);
        // Vertices 0, 2, 4, 5 and 6 count, whether or not they are candidates.
        EXPECT_EQ(report.in_zone, 5u);
        // Only vertices 0, 1, 3, 4 and 7 are active with positive saliency, so the 6 in the table
        // is cut to 5.
        EXPECT_EQ(report.strongest, std::min<size_t>(c.strongest, 5));
        EXPECT_EQ(report.strongest_in_zone, c.strongest_in_zone);
    }
}
