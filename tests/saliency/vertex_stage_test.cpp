/*
 * Turns mesh vertices into records of seed data and scale responses, and checks those records at
 * several levels. Small hand-built meshes pin down the record of one vertex, with and without
 * edges. Sample meshes then go through vertex by vertex to test repeatability, and as one whole
 * range to compare with a plainly written reference stage. Finally the vertex range is split over
 * several calls, whose joined records and text must match one single-threaded call. The stage
 * writes its messages to a stream that the caller passes in, so a test can read them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "fixtures.h"
#include "reference/plain_stages.h"
#include "run_fixtures.h"
#include "saliency/vertex_stage.h"

using namespace moraquin;

namespace {

// Compares with exact equality, not a tolerance, so the stage has to carry position and normal
// over unchanged. Colour is left to the callers, because a single point gets its own.
void expect_seed_from_view(const MeshView& view, int vertex, const VertexSeed& seed)
{
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(seed.point[axis], view.point(vertex)[axis]);
        EXPECT_EQ(seed.normals[axis], view.normal(vertex)[axis]);
    }
}

TEST(VertexStage, IsolatedVertexGetsWhiteSinglePointRecordAndOneMessage)
{
    // The one face uses vertices 0, 1 and 2, so vertex 3 has a position but no edge.
    const MeshView view = fixtures::view_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 6, 7}}, {{0, 1, 2}});
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, 0.125f);

    std::ostringstream console;
    const VertexNeighbour record = compute_vertex_neighbour(view, params, 3, console);
    EXPECT_EQ(console.str(), "3 Is a not_valid/isolated point!!!!\n");

    EXPECT_TRUE(record.is_singlepoint);
    EXPECT_FALSE(record.is_salientvertex);
    EXPECT_FALSE(record.is_processed);  // the range form sets it
    EXPECT_EQ(record.ScaleMap, std::vector<float>(6, 0.0f));
    EXPECT_EQ(record.is_local_maximum, std::vector<bool>(6, false));
    expect_seed_from_view(view, 3, record.seed);
    EXPECT_EQ(record.seed.color[0], 255u);
    EXPECT_EQ(record.seed.point[2], 7.0f);

    // Only the isolated vertex is white.
    const VertexNeighbour other = compute_vertex_neighbour(view, params, 0, console);
    // This call writes to the same stream, but the text was compared before it, so only the colour
    // is tested here.
    EXPECT_EQ(other.seed.color[0], 0u);
}

// Every vertex with an edge gets an ordinary record, a boundary vertex and one whose neighbours all
// lie beyond the largest radius included; none prints anything.
TEST(VertexStage, VerticesWithEdgesGetOrdinaryRecords)
{
    auto bump = [](float x, float y) {
        return 0.2f * std::exp(-((x - 0.5f) * (x - 0.5f) + (y - 0.5f) * (y - 0.5f)) / 0.05f);
    };
    struct Case {
        const char* name;
        int vertex;
        bool far_triangle;  // otherwise the bump grid
        // Whether at least one scale must respond; when false, all six responses must be exactly
        // 0.
        bool responds;
    };
    // The grid has 9 vertices a side, so vertex 40 = 4 * 9 + 4 is its centre. With spacing 0.125
    // it lies at 4 * 0.125 = 0.5 on both axes, right under the peak of the bump.
    const Case cases[] = {
        {"GridCornerIsBoundary", 0, false, true},
        {"GridEdgeIsBoundary", 4, false, true},
        {"GridCentre", 40, false, true},
        {"NeighboursBeyondLargestRadius", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh mesh;
        // The other two corners lie about 10.05 and 10.2 from vertex 0, while an epsilon of 0.03
        // gives a largest radius of 0.96. The vertex therefore has edges, but no neighbour in
        // reach.
        if (c.far_triangle)
            fixtures::build_mesh(mesh, {{0, 0, 0}, {10, 0, 1}, {0, 10, 2}}, {{0, 1, 2}});
        else
            fixtures::build_grid(mesh, 9, 9, 0.125f, bump);
        // The colour has to be on the mesh before the view is built from it; the three channels
        // differ, so a mixed-up channel would show in the check for 20.
        mesh.trimesh.set_color(TriMesh::VertexHandle(c.vertex), MeshColor(10, 20, 30));
        const MeshView view = build_mesh_view(mesh.trimesh);
        DetectionParams params;
        fixtures::set_epsilon_quietly(params, 0.03f);

        std::ostringstream console;
        const VertexNeighbour record = compute_vertex_neighbour(view, params, c.vertex, console);
        EXPECT_EQ(console.str(), "");
        EXPECT_FALSE(record.is_singlepoint);
        expect_seed_from_view(view, c.vertex, record.seed);
        EXPECT_EQ(record.seed.color[1], 20u);
        ASSERT_EQ(record.ScaleMap.size(), 6u);
        bool any_response = false;
        for (float response : record.ScaleMap) {
            // A NaN fails this as well, since every ordered comparison with NaN is false.
            EXPECT_GE(response, 0.0f);
            any_response = any_response || response > 0.0f;
        }
        EXPECT_EQ(any_response, c.responds);
    }
}

// A loaded sample mesh and its view, with the detector's messages kept out of the test's output.
struct LoadedSample {
    MyMesh mesh;
    DetectionParams params;
    explicit LoadedSample(const std::string& name)
    {
        fixtures::CaptureConsole console;
        // GoogleTest's fatal assertions cannot be used in a constructor, so a failed load is
        // recorded as a failure but does not end the test by itself.
        EXPECT_TRUE(mesh.load_from_file(fixtures::sample_path(name), params, std::cout));
    }
};

TEST(VertexStage, SampleMeshResponsesAreFiniteAndRepeatable)
{
    LoadedSample sample("bunny.off");
    const MeshView& view = sample.mesh.view();
    const int vertex_count = view.vertex_count();
    std::vector<float> first;
    int responding = 0;
    for (int v = 0; v < vertex_count; ++v) {
        const VertexNeighbour record = compute_vertex_neighbour(view, sample.params, v, std::cout);
        for (float response : record.ScaleMap) {
            ASSERT_FALSE(std::isnan(response)) << "vertex " << v;
            ASSERT_GE(response, 0.0f) << "vertex " << v;
            first.push_back(response);
        }
        // Counts a vertex once, however many of its scales respond.
        responding += *std::max_element(record.ScaleMap.begin(), record.ScaleMap.end()) > 0.0f ? 1 : 0;
    }
    EXPECT_GT(responding, vertex_count / 2);

    std::vector<float> second;
    for (int v = 0; v < vertex_count; ++v) {
        const VertexNeighbour record = compute_vertex_neighbour(view, sample.params, v, std::cout);
        second.insert(second.end(), record.ScaleMap.begin(), record.ScaleMap.end());
    }
    // Must be fatal: the comparison below reads the byte length of the first vector from both.
    ASSERT_EQ(first.size(), second.size());
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as floats but
    // differ here.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

// Every record of the library's stage, on all workers, against the plain stage (halfedge walk,
// bucket per filter, std::exp per entry and filter) on the samples, bit for bit. The plain stage
// takes glibc's expf, which equals the library's exponential on x86-64 processors with FMA.
TEST(VertexStage, RecordsEqualThePlainStageOnSamples)
{
#if defined(__GLIBC__) && defined(__x86_64__)
    if (!__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "glibc's expf takes another path without FMA";
#else
    // GTEST_SKIP returns from the test body, so the loop below is compiled on such platforms but
    // not run.
    GTEST_SKIP() << "std::exp is not the library's exponential here";
#endif
    for (const char* name : {"bunny.off", "spot.obj", "camelhead.off"}) {
        SCOPED_TRACE(name);
        LoadedSample sample(name);
        const MeshView& view = sample.mesh.view();
        const int32_t n = view.vertex_count();
        sample.params.threads = 0;
        VertexNeighbourVector records(static_cast<size_t>(n));
        std::ostringstream text;
        compute_vertex_records(view, sample.params, 0, n, records.data(), text);
        int32_t differing = 0;
        for (int32_t v = 0; v < n; ++v) {
            VertexNeighbour plain;
            // A false result means the plain stage has no ordinary record for this vertex; the
            // library must then have marked it as a single point, and there is nothing more to
            // compare.
            if (!plain_vertex_record(sample.mesh.trimesh, sample.params, v, plain)) {
                EXPECT_TRUE(records[static_cast<size_t>(v)].is_singlepoint) << "vertex " << v;
                continue;
            }
            const VertexNeighbour& record = records[static_cast<size_t>(v)];
            // The order matters: the sizes are compared before memcmp reads the responses, so a
            // shorter ScaleMap counts as a difference and is not read past its end.
            const bool same = !record.is_singlepoint && record.ScaleMap.size() == plain.ScaleMap.size() &&
                              std::memcmp(record.ScaleMap.data(), plain.ScaleMap.data(),
                                          plain.ScaleMap.size() * sizeof(float)) == 0 &&
                              std::memcmp(record.seed.point, plain.seed.point, sizeof plain.seed.point) == 0 &&
                              std::memcmp(record.seed.normals, plain.seed.normals, sizeof plain.seed.normals) == 0;
            // Every mismatch is counted, but only the first five are printed. With 8 differing
            // vertices there are five messages, and the check after the loop reports 8.
            if (!same && ++differing <= 5)
                ADD_FAILURE() << "vertex " << v << " differs from the plain stage";
        }
        EXPECT_EQ(differing, 0);
    }
}

// The records and the text of one run over every vertex, whatever ranges the vertices are cut
// into and however many workers run them: isolated vertices sit on and next to the cuts and the
// progress lines.
TEST(VertexStage, RangesJoinIntoTheRecordsAndTextOfOneRun)
{
    fixtures::ScopedTempDir directory;
    run_fixtures::write_grid("grid.off", 40, 30, true);
    DetectionParams params;
    MyMesh mesh;
    {
        fixtures::CaptureConsole console;
        ASSERT_TRUE(mesh.load_from_file("grid.off", params, std::cout));
    }
    const MeshView& view = mesh.view();
    const int32_t n = view.vertex_count();
    // One worker and one range give the reference that all the splits below are held against.
    params.threads = 1;
    VertexNeighbourVector whole(static_cast<size_t>(n));
    std::ostringstream whole_text;
    compute_vertex_records(view, params, 0, n, whole.data(), whole_text);

    // Neighbouring entries are the begin and end of a half-open range, so {0, 499, 500, 501, 1000,
    // n} makes five ranges, two of them holding one vertex. A list must rise from 0 to n, or some
    // records in the joined vector would stay unwritten.
    const std::vector<std::vector<int32_t>> cuts = {{0, 1, n}, {0, 499, 500, 501, 1000, n}, {0, 7, 613, n - 1, n}};
    for (int threads : {1, 3, 0}) {
        for (const auto& cut : cuts) {
            SCOPED_TRACE(::testing::Message() << "threads " << threads << ", " << cut.size() - 1 << " ranges");
            params.threads = threads;
            VertexNeighbourVector joined(static_cast<size_t>(n));
            std::ostringstream text;
            // The output pointer is that of the range's first vertex, hence the offset by cut[r].
            // Ranges run in ascending order into one stream, as the joined text must have the line
            // order of a single run.
            for (size_t r = 0; r + 1 < cut.size(); ++r)
                compute_vertex_records(view, params, cut[r], cut[r + 1], joined.data() + cut[r], text);
            run_fixtures::expect_same_records(joined, whole);
            EXPECT_EQ(run_fixtures::masked_lines(fixtures::lines_of(text.str())),
                      run_fixtures::masked_lines(fixtures::lines_of(whole_text.str())));
        }
    }
    // Shows that the reference text really holds an isolated vertex's message, and that it starts
    // with vertex 0, which opens the first range of every cut.
    EXPECT_EQ(fixtures::lines_of(whole_text.str()).front(), "0 Is a not_valid/isolated point!!!!");
}

}  // namespace
