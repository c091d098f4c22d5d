#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "mesh/MeshView.h"

using namespace moraquin;

namespace {

struct RowCase {
    const char* name;
    std::vector<int> neighbours;  // of vertex 0, in circulation order; the view has 12 vertices
    std::vector<int> row;         // expected, padding left out
    bool wide;
};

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
        std::vector<std::array<float, 3>> points(12, {0, 0, 0});
        std::vector<std::vector<int>> neighbours(12);
        neighbours[0] = c.neighbours;
        const MeshView view = fixtures::view_from_neighbours(points, neighbours);
        EXPECT_EQ(view.wide(0), c.wide);
        EXPECT_EQ(view.row_lengths()[0], c.wide ? NeighbourRow::wide : c.row.size());
        EXPECT_EQ(fixtures::neighbours_of(view, 0), c.neighbours);
        const NeighbourRow& row = view.rows()[0];
        for (int i = 0; i < NeighbourRow::width; ++i)
            EXPECT_EQ(row.vertex[i], i < static_cast<int>(c.row.size()) ? c.row[static_cast<size_t>(i)] : 12) << i;
        EXPECT_FALSE(view.wide(1));
        EXPECT_EQ(view.row_lengths()[1], 0u);
        EXPECT_EQ(view.rows()[1].vertex[0], 12);
    }
}

}  // namespace
