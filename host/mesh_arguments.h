#pragma once

// Decoding of the arguments of the in-memory call
//   [Vertices, Normals, VColors, Faces, SalientVertices, SaliencyValue] = MoraquinMesh(V, F, parameters, weld)
// from plain data: the entry point reads the arrays and hands their shapes, flags and values to
// these functions. The parameter vector is decoded as the file call's (call_arguments.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace moraquin {

// Messages that end an in-memory call; call_arguments.h's error_identifier knows each.
extern const char* const mesh_input_count_message;
extern const char* const vertex_matrix_message;
extern const char* const face_matrix_message;
extern const char* const weld_flag_message;

// A matrix as the entry point found it.
struct MatrixInput {
    bool real_double = false;        // a full, real double array: the only kind whose values are read
    const double* values = nullptr;  // its data, column by column; null when empty
    size_t rows = 0;
    size_t columns = 0;
};

// The message ending a call with `outputs` requested and `inputs` given, or null when both counts
// are accepted: two inputs at least, exactly six outputs; the inputs are checked first.
const char* mesh_argument_count_error(int outputs, int inputs);

// The vertex positions of input 1, 3 x N (a vertex a column, as output 1 comes) or, when it has
// not 3 rows, N x 3, as single-precision floats, 3 a vertex. False with `error` for another kind
// or shape, no vertex, or a coordinate that is not finite as a float.
bool decode_vertices(const MatrixInput& input, std::vector<float>& points, std::string& error);

// The faces of input 2, 3 x F (as output 4 comes) or, when it has not 3 rows, F x 3, each a
// vertex number from 1 to `vertex_count`, as 0-based indices, 3 a face. An empty matrix holds no
// face. False with `error` for another kind or shape, or a corner that is no vertex number.
bool decode_faces(const MatrixInput& input, size_t vertex_count, std::vector<int32_t>& faces, std::string& error);

// Input 4 as the entry point found it.
struct FlagInput {
    bool present = false;  // the call has four inputs
    bool empty = false;
    bool scalar = false;  // one element, real and logical or double
    bool value = false;   // that element is not zero
};

// The weld flag: off without input 4 or with an empty one, else the value of a real logical or
// double scalar. False with `error` for anything else.
bool decode_weld_flag(const FlagInput& input, bool& weld, std::string& error);

}  // namespace moraquin
