/*
 * Allocates the six output matrices at their final sizes and later fills them from the vertex
 * records and faces of a finished detection. The entry points create them before detecting, so a
 * shortage of memory for them ends the call before that work. Filling takes the expected counts
 * from the matrices themselves, so both steps must concern the same mesh.
 */
#include "host/result_matrices.h"

#include "mesh/mesh_loading.h"
#include "pipeline/MyMesh.h"

namespace moraquin {

namespace {

ResultMatrix zeros(size_t rows, size_t columns)
{
    return {rows, columns, std::vector<double>(rows * columns, 0.0)};
}

}  // namespace

ResultMatrices create_result_matrices(size_t vertex_count, size_t face_count)
{
    ResultMatrices results;
    results.outputs[0] = zeros(3, vertex_count);
    results.outputs[1] = zeros(3, vertex_count);
    results.outputs[2] = zeros(3, vertex_count);
    results.outputs[3] = zeros(3, face_count);
    results.outputs[4] = zeros(vertex_count, 1);
    results.outputs[5] = zeros(vertex_count, 1);
    return results;
}

bool fill_result_matrices(const MyMesh& mesh, ResultMatrices& results, std::string& error)
{
    return fill_result_matrices(mesh.trimesh, mesh.vnv, results, error);
}

bool fill_result_matrices(const TriMesh& mesh, const VertexNeighbourVector& records, ResultMatrices& results,
                          std::string& error)
{
    const size_t vertex_count = results.outputs[4].rows;
    const size_t face_count = results.outputs[3].columns;
    // Checked before the first write, because the loops below index the records and the output
    // arrays by these counts without further tests.
    if (records.size() != vertex_count || mesh.n_faces() != face_count) {
        error = "results incomplete: " + std::to_string(records.size()) + " vertex records and " +
                std::to_string(mesh.n_faces()) + " faces for a mesh of " + std::to_string(vertex_count) +
                " vertices and " + std::to_string(face_count) + " faces";
        return false;
    }

    double* const points = results.outputs[0].values.data();
    double* const normals = results.outputs[1].values.data();
    double* const colours = results.outputs[2].values.data();
    for (size_t i = 0; i < vertex_count; ++i) {
        const VertexSeed& seed = records[i].seed;
        for (size_t axis = 0; axis < 3; ++axis) {
            // With three rows stored column by column, vertex i fills the three adjacent places
            // from 3 * i: vertex 2 takes 6, 7 and 8.
            points[3 * i + axis] = static_cast<double>(seed.point[axis]);
            normals[3 * i + axis] = static_cast<double>(seed.normals[axis]);
            colours[3 * i + axis] = static_cast<double>(seed.color[axis]);
        }
    }

    double* const faces = results.outputs[3].values.data();
    for (size_t f = 0; f < face_count; ++f) {
        const auto [corner_count, corners] = face_vertex_indices(mesh, static_cast<int32_t>(f));
        // Corners past the third are dropped, and a face with fewer keeps the zeros from
        // create_result_matrices, which cannot be mistaken for vertices because the numbers
        // written start at 1: index 0 becomes 1.
        for (size_t k = 0; k < 3 && k < static_cast<size_t>(corner_count); ++k)
            faces[3 * f + k] = static_cast<double>(corners[k]) + 1.0;
    }

    double* const saliency = results.outputs[4].values.data();
    double* const salient = results.outputs[5].values.data();
    for (size_t i = 0; i < vertex_count; ++i) {
        saliency[i] = static_cast<double>(records[i].United_scalevalue);
        salient[i] = records[i].is_salientvertex ? 1.0 : 0.0;
    }
    return true;
}

}  // namespace moraquin
