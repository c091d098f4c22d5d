/*
 * Checks how vertex records and faces become the six output matrices, without a host.
 * create_result_matrices sets the sizes from the vertex and face counts, then fill_result_matrices
 * copies from a mesh whose vnv array must hold one record per vertex. Each matrix is compared as a
 * flat list, column after column.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "host/result_matrices.h"

using namespace moraquin;

namespace {

// A square of four vertices in two triangles, with records whose every field tells its vertex
// apart: point (10i+1, 10i+2, 10i+3), normal (i, -i, 0.5), colour (i, 2i, 3i).
void build_square(MyMesh& mesh)
{
    fixtures::build_mesh(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 3, 0}});
    // One record per vertex; build_mesh is given only points and faces, so the records are sized
    // and set by hand.
    mesh.vnv.resize(4);
    for (uint32_t i = 0; i < 4; ++i) {
        VertexSeed& seed = mesh.vnv[i].seed;
        const float f = static_cast<float>(i);
        for (int axis = 0; axis < 3; ++axis) {
            seed.point[axis] = 10.0f * f + static_cast<float>(axis + 1);
            seed.color[axis] = i * static_cast<uint32_t>(axis + 1);
        }
        seed.normals[0] = f;
        seed.normals[1] = -f;
        seed.normals[2] = 0.5f;
    }
}

}  // namespace

TEST(ResultMatrices, SizesFollowVertexAndFaceCounts)
{
    const ResultMatrices results = create_result_matrices(4, 2);
    const size_t expected[6][2] = {{3, 4}, {3, 4}, {3, 4}, {3, 2}, {4, 1}, {4, 1}};
    for (size_t k = 0; k < ResultMatrices::count; ++k) {
        EXPECT_EQ(results.outputs[k].rows, expected[k][0]) << "output " << k + 1;
        EXPECT_EQ(results.outputs[k].columns, expected[k][1]) << "output " << k + 1;
        EXPECT_EQ(results.outputs[k].values.size(), expected[k][0] * expected[k][1]) << "output " << k + 1;
    }
}

TEST(ResultMatrices, ColumnsHoldTheRecordsAndFacesInOrder)
{
    MyMesh mesh;
    build_square(mesh);
    mesh.vnv[2].seed.color[0] = 255;
    mesh.vnv[2].seed.color[1] = 128;
    mesh.vnv[2].seed.color[2] = 0;
    // Vertices 0 and 2 keep the record's default saliency and flag, expected as 0 below.
    mesh.vnv[1].United_scalevalue = 0.75f;
    mesh.vnv[1].is_salientvertex = true;
    // 0.1f is widened to double in the output, giving about 0.1000000015, so the expected value is
    // cast from float instead of written as 0.1.
    mesh.vnv[3].United_scalevalue = 0.1f;

    ResultMatrices results = create_result_matrices(4, 2);
    std::string error;
    ASSERT_TRUE(fill_result_matrices(mesh, results, error)) << error;

    EXPECT_EQ(results.outputs[0].values, (std::vector<double>{1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 33}));
    // -0.0 and 0 compare equal, so the sign of that zero is not tested.
    EXPECT_EQ(results.outputs[1].values, (std::vector<double>{0, -0.0, 0.5, 1, -1, 0.5, 2, -2, 0.5, 3, -3, 0.5}));
    EXPECT_EQ(results.outputs[2].values, (std::vector<double>{0, 0, 0, 1, 2, 3, 255, 128, 0, 3, 6, 9}));
    // Each face from the target of its halfedge on, numbered from 1.
    EXPECT_EQ(results.outputs[3].values, (std::vector<double>{1, 2, 3, 3, 4, 1}));
    // The fifth output holds the saliency values, the sixth the flags.
    EXPECT_EQ(results.outputs[4].values, (std::vector<double>{0, 0.75, 0, static_cast<double>(0.1f)}));
    EXPECT_EQ(results.outputs[5].values, (std::vector<double>{0, 1, 0, 0}));
}

TEST(ResultMatrices, FaceColumnFollowsCirculationNotSortedOrder)
{
    MyMesh mesh;
    // The face 0 2 1 must come out as 1 3 2; a sorted column would read 1 2 3.
    fixtures::build_mesh(mesh, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 2, 1}});
    mesh.vnv.resize(3);
    ResultMatrices results = create_result_matrices(3, 1);
    std::string error;
    ASSERT_TRUE(fill_result_matrices(mesh, results, error)) << error;
    EXPECT_EQ(results.outputs[3].values, (std::vector<double>{1, 3, 2}));
}

TEST(ResultMatrices, RecordsThatDoNotMatchTheMeshAreRefused)
{
    MyMesh mesh;
    build_square(mesh);
    // Three records for four vertices, while the matrices are still made for four.
    mesh.vnv.resize(3);
    ResultMatrices results = create_result_matrices(4, 2);
    std::string error;
    EXPECT_FALSE(fill_result_matrices(mesh, results, error));
    EXPECT_EQ(error, "results incomplete: 3 vertex records and 2 faces for a mesh of 4 vertices and 2 faces");
    // The refusal comes before any copying: all 12 elements still hold their initial zero.
    EXPECT_EQ(results.outputs[0].values, std::vector<double>(12, 0.0));
}
