/*
 * Checks the neighbour tables of a mesh view from two sides. Hand-written neighbour lists for one
 * vertex go through fixtures::view_from_neighbours, and the fixed-width row, its length, its
 * positions and the full list are compared with spelt-out results. Whole meshes then go through
 * build_mesh_view: the view made by one worker is held against the mesh's own circulation and
 * boundary flags, and becomes the reference that views made by more workers must match byte for
 * byte.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "common/parallel.h"
#include "fixtures.h"
#include "mesh/MeshView.h"

using namespace moraquin;

namespace {

// For a wide vertex `row` stays empty, because its slots are then expected to hold nothing but
// padding.
struct RowCase {
    const char* name;
    std::vector<int> neighbours;  // of vertex 0, in circulation order; the view has 12 vertices
    std::vector<int> row;         // expected, padding left out
    bool wide;
};

// Valid indices run from 0 to 11, so 12 is already outside. The long list with repeats has twelve
// entries; dropping the second 1, the second 2, -1 and 12 leaves eight, which still fit. Nine
// distinct neighbours do not.
const RowCase row_cases[] = {
    {"NeighboursInCirculationOrder", {3, 1, 2}, {3, 1, 2}, false},
    {"RepeatKeepsItsFirstPlace", {3, 1, 3, 2, 1}, {3, 1, 2}, false},
    {"IndicesOutsideTheMeshAreLeftOut", {-1, 4, 12, 5, 40}, {4, 5}, false},
    {"SixFillTheShortRow", {6, 5, 4, 3, 2, 1}, {6, 5, 4, 3, 2, 1}, false},
    {"SevenGoPastIt", {6, 5, 4, 3, 2, 1, 7}, {6, 5, 4, 3, 2, 1, 7}, false},
    {"EightFillTheRow", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, false},
    {"EightAfterRepeatsAndOutsidersStillFit", {1, 1, -1, 2, 3, 4, 5, 6, 7, 12, 8, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, false},
    {"NineMakeTheVertexWide", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, true},
    {"NoNeighbourGivesAnEmptyRow", {}, {}, false},
};

TEST(MeshView, RowHoldsEachNeighbourInsideTheMeshOnceInOrder)
{
    for (const RowCase& c : row_cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::array<float, 3>> points(12);
        // Vertex v lies at (v + 0.5, -v, 100v), so a position taken from the wrong vertex or the
        // wrong axis shows up in the comparison below.
        for (size_t v = 0; v < points.size(); ++v)
            points[v] = {static_cast<float>(v) + 0.5f, -static_cast<float>(v), 100.0f * static_cast<float>(v)};
        std::vector<std::vector<int>> neighbours(12);
        neighbours[0] = c.neighbours;
        const MeshView view = fixtures::view_from_neighbours(points, neighbours);
        EXPECT_EQ(view.wide(0), c.wide);
        // A wide vertex has the marker NeighbourRow::wide in place of a count.
        EXPECT_EQ(view.row_lengths()[0], c.wide ? NeighbourRow::wide : c.row.size());
        // The full list keeps repeats and outside indices as given; the filtering concerns the row
        // alone.
        EXPECT_EQ(fixtures::neighbours_of(view, 0), c.neighbours);
        const NeighbourRow& row = view.rows()[0];
        // The row beside its positions is the same row; the padding's positions are zero.
        const NeighbourRowPoints& places = view.row_points()[0];
        for (int i = 0; i < NeighbourRow::width; ++i) {
            const bool filled = i < static_cast<int>(c.row.size());
            // Padding is 12, the vertex count, which is one past the last valid index and so
            // cannot be mistaken for a neighbour.
            EXPECT_EQ(row.vertex[i], filled ? c.row[static_cast<size_t>(i)] : 12) << i;
            EXPECT_EQ(places.vertex[i], row.vertex[i]) << i;
            const std::array<float, 3> expected =
                filled ? points[static_cast<size_t>(row.vertex[i])] : std::array<float, 3>{0, 0, 0};
            // The outer parentheses keep the macro from splitting the braced list at its commas.
            EXPECT_EQ((std::array<float, 3>{places.x[i], places.y[i], places.z[i]}), expected) << i;
        }
        // Vertex 1 has no neighbours, so anything found here would have spilled over from vertex
        // 0.
        EXPECT_FALSE(view.wide(1));
        EXPECT_EQ(view.row_lengths()[1], 0u);
        EXPECT_EQ(view.rows()[1].vertex[0], 12);
    }
}

// The view is the same, array for array, with any number of workers; its table follows
// OpenMesh's clockwise circulation of the outgoing halfedges, from each vertex's own.
TEST(MeshView, ViewIsTheSameAtAnyThreadCount)
{
    for (const auto& [name, mesh] : fixtures::thread_count_meshes()) {
        SCOPED_TRACE(name);
        const TriMesh& trimesh = mesh->trimesh;
        const MeshView one = build_mesh_view(trimesh, 1);
        const int32_t n = one.vertex_count();
        ASSERT_EQ(n, static_cast<int32_t>(trimesh.n_vertices()));
        for (const auto vertex : trimesh.vertices()) {
            std::vector<int> around;
            for (auto h = trimesh.cvoh_cwbegin(vertex); h.is_valid(); ++h)
                around.push_back(trimesh.to_vertex_handle(*h).idx());
            // Order counts as well as content: a list that starts at another halfedge or runs the
            // other way fails.
            ASSERT_EQ(fixtures::neighbours_of(one, vertex.idx()), around) << vertex.idx();
            ASSERT_EQ(one.is_boundary(vertex.idx()), trimesh.is_boundary(vertex));
        }
        for (const int threads : {2, hardware_threads()}) {
            SCOPED_TRACE(threads);
            const MeshView many = build_mesh_view(trimesh, threads);
            ASSERT_EQ(many.vertex_count(), n);
            const size_t vertices = static_cast<size_t>(n);
            EXPECT_EQ(0, std::memcmp(many.points(), one.points(), 3 * vertices * sizeof(float)));
            EXPECT_EQ(0, std::memcmp(many.normal(0), one.normal(0), 3 * vertices * sizeof(float)));
            EXPECT_EQ(0, std::memcmp(many.colour(0), one.colour(0), 3 * vertices));
            // There is one offset more than there are vertices; the last is the total number of
            // neighbours and gives the next comparison its length.
            EXPECT_EQ(0, std::memcmp(many.offsets(), one.offsets(), (vertices + 1) * sizeof(uint32_t)));
            EXPECT_EQ(0, std::memcmp(many.neighbours(), one.neighbours(), one.offsets()[n] * sizeof(int32_t)));
            // Comparing raw bytes takes in the unused slots too, so padding has to be written
            // identically by any number of workers.
            EXPECT_EQ(0, std::memcmp(many.rows(), one.rows(), vertices * sizeof(NeighbourRow)));
            EXPECT_EQ(0, std::memcmp(many.row_points(), one.row_points(), vertices * sizeof(NeighbourRowPoints)));
            EXPECT_EQ(0, std::memcmp(many.row_lengths(), one.row_lengths(), vertices));
            for (int32_t v = 0; v < n; ++v)
                ASSERT_EQ(many.is_boundary(v), one.is_boundary(v)) << v;
        }
    }
}

}  // namespace
