#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fixtures.h"
#include "mesh/mesh_loading.h"
#include "mesh/weld.h"

using namespace moraquin;

namespace {

TriMesh built(const fixtures::MeshData& data)
{
    const std::vector<float> points = data.flat_points();
    const std::vector<int32_t> faces = data.flat_triangles();
    TriMesh mesh;
    EXPECT_TRUE(build_mesh(points.data(), data.points.size(), faces.data(), data.triangles.size(), mesh));
    return mesh;
}

size_t boundary_vertices(const TriMesh& mesh)
{
    size_t count = 0;
    for (const auto vertex : mesh.vertices())
        count += mesh.is_boundary(vertex) ? 1 : 0;
    return count;
}

std::vector<std::array<int32_t, 3>> faces_of(const TriMesh& mesh)
{
    std::vector<std::array<int32_t, 3>> faces;
    for (size_t f = 0; f < mesh.n_faces(); ++f) {
        const auto corners = face_vertex_indices(mesh, static_cast<int32_t>(f)).second;
        faces.push_back({corners[0], corners[1], corners[2]});
    }
    return faces;
}

}  // namespace

// A grid cut into patches is, welded, the grid: as many vertices, the same faces, only the outer
// border a boundary; the seams' vertices are counted before and none are left after.
TEST(Weld, SplitGridBecomesTheWholeGrid)
{
    struct Case {
        int nx, ny, patches_x, patches_y;
        size_t coincident;  // vertices on the patches' sides that meet another patch
    };
    for (const Case c : {Case{9, 7, 2, 1, 14}, Case{13, 13, 3, 3, 104}, Case{6, 5, 5, 4, 76}}) {
        SCOPED_TRACE(std::to_string(c.patches_x) + " x " + std::to_string(c.patches_y) + " patches");
        TriMesh mesh = built(fixtures::split_grid(c.nx, c.ny, c.patches_x, c.patches_y));
        const size_t split_vertices = mesh.n_vertices();
        const size_t grid_vertices = static_cast<size_t>(c.nx * c.ny);
        const size_t border = static_cast<size_t>(2 * (c.nx + c.ny) - 4);
        EXPECT_EQ(coincident_boundary_vertices(mesh), c.coincident);
        WeldReport report;
        weld_coincident_vertices(mesh, report);
        EXPECT_EQ(mesh.n_vertices(), grid_vertices);
        EXPECT_EQ(report.merged_vertices, split_vertices - grid_vertices);
        EXPECT_EQ(report.dropped_faces, 0u);
        EXPECT_EQ(mesh.n_faces(), static_cast<size_t>(2 * (c.nx - 1) * (c.ny - 1)));
        EXPECT_EQ(boundary_vertices(mesh), border);
        EXPECT_EQ(coincident_boundary_vertices(mesh), 0u);
        for (const auto vertex : mesh.vertices()) {
            EXPECT_EQ(mesh.normal(vertex), TriMesh::Normal(0, 0, 1));
            EXPECT_EQ(mesh.color(vertex), MeshColor(0, 0, 0));
        }
    }
}

// The first vertex of each position is kept, in index order; a face left with a repeated corner
// is dropped and counted; -0 and 0 are different bits, so not the same position.
TEST(Weld, KeepsFirstVertexOfEachPositionAndDropsCollapsedFaces)
{
    fixtures::MeshData data;
    data.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-0.0f, 0, 0}};
    data.triangles = {{0, 1, 2}, {3, 4, 5}, {1, 0, 3}};
    TriMesh mesh = built(data);
    ASSERT_EQ(mesh.n_vertices(), 7u);
    ASSERT_EQ(mesh.n_faces(), 3u);
    WeldReport report;
    weld_coincident_vertices(mesh, report);
    EXPECT_EQ(report.merged_vertices, 2u);
    EXPECT_EQ(report.dropped_faces, 1u);
    const std::vector<TriMesh::Point> expected_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-0.0f, 0, 0}};
    ASSERT_EQ(mesh.n_vertices(), expected_points.size());
    for (size_t v = 0; v < expected_points.size(); ++v)
        EXPECT_EQ(mesh.point(TriMesh::VertexHandle(static_cast<int>(v))), expected_points[v]) << "vertex " << v;
    EXPECT_TRUE(std::signbit(mesh.point(TriMesh::VertexHandle(4))[0]));
    EXPECT_EQ(faces_of(mesh), (std::vector<std::array<int32_t, 3>>{{0, 1, 2}, {1, 3, 2}}));

    // Welding again changes nothing.
    weld_coincident_vertices(mesh, report);
    EXPECT_EQ(report.merged_vertices, 0u);
    EXPECT_EQ(report.dropped_faces, 0u);
    EXPECT_EQ(mesh.n_vertices(), expected_points.size());
}
