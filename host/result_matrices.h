#pragma once

// The six result matrices of a call, built as plain column-major doubles so that the entry point
// only copies them into host arrays once the mesh is gone.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "mesh/mesh_types.h"
#include "neighbourhood/VertexNeighbour.h"

namespace moraquin {

class MyMesh;

struct ResultMatrix {
    size_t rows = 0;
    size_t columns = 0;
    std::vector<double> values;  // column by column: element (r, c) at r + rows * c
};

// In output order: Vertices, Normals, VColors (3 x nV), Faces (3 x nF), SalientVertices (the
// saliency values, nV x 1) and SaliencyValue (the 1/0 salient flags, nV x 1).
struct ResultMatrices {
    static constexpr size_t count = 6;
    std::array<ResultMatrix, count> outputs;
};

// Matrices of the sizes that a mesh of `vertex_count` vertices and `face_count` faces gives,
// filled with zeros.
ResultMatrices create_result_matrices(size_t vertex_count, size_t face_count);

// Fills `results` (made by create_result_matrices for this mesh) from the records of `mesh.vnv`
// and the faces of the mesh, face vertices numbered from 1 in circulation order. Returns false
// with `error` set, results untouched, when the records or faces do not match the sizes.
bool fill_result_matrices(const MyMesh& mesh, ResultMatrices& results, std::string& error);
// The same from the records of a detection on `mesh` (Detection::records after finish()).
bool fill_result_matrices(const TriMesh& mesh, const VertexNeighbourVector& records, ResultMatrices& results,
                          std::string& error);

}  // namespace moraquin
