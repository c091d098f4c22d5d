#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <moraquin/detect.h>

#include "common/null_stream.h"
#include "fixtures.h"
#include "pipeline/detection.h"
#include "pipeline/parameter_vector.h"

using namespace moraquin;

namespace {

struct ZoneRun {
    size_t vertices = 0;
    size_t in_zone = 0;
    std::vector<std::string> notes;
};

ZoneRun detect(const fixtures::MeshData& data, bool weld)
{
    const std::vector<float> points = data.flat_points();
    const std::vector<int32_t> faces = data.flat_triangles();
    std::string reason;
    const std::shared_ptr<LoadedMesh> mesh =
        build_mesh_from_arrays(points.data(), data.points.size(), faces.data(), data.triangles.size(), reason, weld);
    EXPECT_TRUE(mesh) << reason;
    if (!mesh)
        return {};
    DetectionParams params;
    apply_default_parameters(params);
    NullStream quiet;
    Detection detection(*mesh, params, "grid", quiet);
    detection.measure();
    detection.compute_records();
    detection.select();
    detection.inhibit();
    detection.finish();
    const std::vector<uint8_t>& zone = detection.boundary_zone();
    return {zone.size(), static_cast<size_t>(std::count(zone.begin(), zone.end(), 1)), detection.notes()};
}

float bump(float x, float y)
{
    return 6.0f / (1.0f + 0.02f * ((x - 20) * (x - 20) + (y - 20) * (y - 20)));
}

}  // namespace

// Seams of unshared vertices are boundaries: the zone spreads along them and takes most of a grid
// cut into patches; welded, the grid's zone is that of the whole grid, its outer border only.
TEST(SeamWeld, WeldShrinksTheBoundaryZoneToTheWholeGrids)
{
    const ZoneRun grid = detect(fixtures::split_grid(41, 41, 1, 1, bump), false);
    const ZoneRun seams = detect(fixtures::split_grid(41, 41, 4, 4, bump), false);
    const ZoneRun welded = detect(fixtures::split_grid(41, 41, 4, 4, bump), true);

    EXPECT_EQ(seams.vertices, 16u * 11u * 11u);
    EXPECT_EQ(welded.vertices, grid.vertices);
    EXPECT_EQ(welded.in_zone, grid.in_zone);
    // Within 2 median edge lengths of every side of every 10 x 10 patch: three quarters of the grid.
    EXPECT_GT(seams.in_zone * 100, seams.vertices * 70);
    EXPECT_LT(welded.in_zone * 100, welded.vertices * 30);

    const auto has_note_starting = [](const ZoneRun& run, const std::string& start) {
        return std::any_of(run.notes.begin(), run.notes.end(),
                           [&](const std::string& note) { return note.rfind(start, 0) == 0; });
    };
    // 16 patches of 11 x 11 vertices, 40 on each one's sides: all but the 148 outer border
    // vertices off the seam lines have a twin.
    EXPECT_TRUE(has_note_starting(seams, "492 boundary vertices share their position with another vertex"));
    EXPECT_TRUE(has_note_starting(welded, "welded: " + std::to_string(seams.vertices - grid.vertices) +
                                              " vertices merged into an earlier one at the same position, 0 faces"));
    EXPECT_FALSE(has_note_starting(grid, "welded"));
    for (const ZoneRun* run : {&grid, &welded})
        for (const std::string& note : run->notes)
            EXPECT_EQ(note.find("share their position"), std::string::npos) << note;
}

// moraquin::detect takes the weld as an option: the result is the welded mesh's.
TEST(SeamWeld, LibraryCallWeldsWhenAsked)
{
    fixtures::ScopedTempDir directory;
    const fixtures::MeshData patches = fixtures::split_grid(41, 41, 4, 4, bump);
    fixtures::write_off("patches.off", patches.points, patches.triangles);
    for (const bool weld : {false, true}) {
        moraquin::Options options;
        options.weld = weld;
        const moraquin::Result result = moraquin::detect("patches.off", options);
        EXPECT_EQ(result.points.size(), 3u * (weld ? 41u * 41u : 16u * 11u * 11u));
        EXPECT_EQ(result.faces.size(), 3u * 2u * 40u * 40u);
        ASSERT_FALSE(result.notes.empty());
        EXPECT_EQ(result.notes.front().rfind(weld ? "welded: 255 vertices merged" : "492 boundary vertices", 0), 0u)
            << result.notes.front();
    }
}
