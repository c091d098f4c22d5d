#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fixtures.h"

namespace {

void expect_seed_from_mesh(const MyMesh& mesh, int vertex, const VertexSeed& seed)
{
    const TriMesh::VertexHandle handle(vertex);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(seed.point[axis], mesh.trimesh.point(handle)[axis]);
        EXPECT_EQ(seed.normals[axis], mesh.trimesh.normal(handle)[axis]);
        EXPECT_EQ(seed.color[axis], static_cast<uint32_t>(mesh.trimesh.color(handle)[axis]));
    }
}

TEST(VertexStage, IsolatedVertexGetsWhiteSinglePointRecordAndOneMessage)
{
    MyMesh mesh;
    fixtures::build_mesh(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 6, 7}}, {{0, 1, 2}});
    mesh.trimesh.set_color(TriMesh::VertexHandle(3), MeshColor(10, 20, 30));
    DetectionParams params;
    fixtures::set_epsilon_quietly(params, 0.125f);

    fixtures::CaptureConsole console;
    const VertexNeighbour record = mesh.compute_vertex_neighbour(TriMesh::VertexHandle(3), params);
    EXPECT_EQ(console.out_lines(), (std::vector<std::string>{"3 Is a not_valid/isolated point!!!!"}));
    EXPECT_EQ(console.err(), "");

    EXPECT_TRUE(record.is_singlepoint);
    EXPECT_FALSE(record.is_salientvertex);
    EXPECT_FALSE(record.is_processed);  // the driver sets it
    EXPECT_EQ(record.ScaleMap, std::vector<float>(6, 0.0f));
    EXPECT_EQ(record.is_local_maximum, std::vector<bool>(6, false));
    EXPECT_EQ(mesh.trimesh.color(TriMesh::VertexHandle(3)), MeshColor(255, 255, 255));
    expect_seed_from_mesh(mesh, 3, record.seed);
    EXPECT_EQ(record.seed.color[0], 255u);
    EXPECT_EQ(record.seed.point[2], 7.0f);

    // Only the isolated vertex was painted.
    const VertexNeighbour other = mesh.compute_vertex_neighbour(TriMesh::VertexHandle(0), params);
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
        bool responds;
    };
    const Case cases[] = {
        {"GridCornerIsBoundary", 0, false, true},
        {"GridEdgeIsBoundary", 4, false, true},
        {"GridCentre", 40, false, true},
        {"NeighboursBeyondLargestRadius", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh mesh;
        if (c.far_triangle)
            fixtures::build_mesh(mesh, {{0, 0, 0}, {10, 0, 1}, {0, 10, 2}}, {{0, 1, 2}});
        else
            fixtures::build_grid(mesh, 9, 9, 0.125f, bump);
        mesh.trimesh.set_color(TriMesh::VertexHandle(c.vertex), MeshColor(10, 20, 30));
        DetectionParams params;
        fixtures::set_epsilon_quietly(params, 0.03f);

        fixtures::CaptureConsole console;
        const VertexNeighbour record = mesh.compute_vertex_neighbour(TriMesh::VertexHandle(c.vertex), params);
        EXPECT_EQ(console.out(), "");
        EXPECT_FALSE(record.is_singlepoint);
        expect_seed_from_mesh(mesh, c.vertex, record.seed);
        EXPECT_EQ(record.seed.color[1], 20u);
        ASSERT_EQ(record.ScaleMap.size(), 6u);
        bool any_response = false;
        for (float response : record.ScaleMap) {
            EXPECT_GE(response, 0.0f);
            any_response = any_response || response > 0.0f;
        }
        EXPECT_EQ(any_response, c.responds);
    }
}

TEST(VertexStage, SampleMeshResponsesAreFiniteAndRepeatable)
{
    MyMesh mesh;
    DetectionParams params;
    {
        fixtures::CaptureConsole console;
        ASSERT_TRUE(mesh.load_from_file(fixtures::sample_path("bunny.off"), params));
    }
    const int vertex_count = static_cast<int>(mesh.trimesh.n_vertices());
    std::vector<float> first;
    int responding = 0;
    for (int v = 0; v < vertex_count; ++v) {
        const VertexNeighbour record = mesh.compute_vertex_neighbour(TriMesh::VertexHandle(v), params);
        for (float response : record.ScaleMap) {
            ASSERT_FALSE(std::isnan(response)) << "vertex " << v;
            ASSERT_GE(response, 0.0f) << "vertex " << v;
            first.push_back(response);
        }
        responding += *std::max_element(record.ScaleMap.begin(), record.ScaleMap.end()) > 0.0f ? 1 : 0;
    }
    EXPECT_GT(responding, vertex_count / 2);

    std::vector<float> second;
    for (int v = 0; v < vertex_count; ++v) {
        const VertexNeighbour record = mesh.compute_vertex_neighbour(TriMesh::VertexHandle(v), params);
        second.insert(second.end(), record.ScaleMap.begin(), record.ScaleMap.end());
    }
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

}  // namespace
