/*
 * Checks the matrices and the weld flag of an in-memory call and turns the matrices into flat
 * arrays of floats and 0-based indices, three to an item. Both matrix decoders find the layout
 * through items_of and read through element, so one loop serves both accepted shapes. Vertices are
 * decoded first, because their count is the upper bound for the face corners. A decoder that
 * refuses its input returns false with a message whose start error_identifier recognises.
 */
#include "host/mesh_arguments.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "host/call_arguments.h"

namespace moraquin {

const char* const mesh_input_count_message = "2 input arguments at least are required: vertices and faces";
const char* const vertex_matrix_message =
    "argument 1 (vertices) must be a real double matrix of vertex positions, 3 x N or N x 3";
const char* const face_matrix_message =
    "argument 2 (faces) must be a real double matrix of vertex numbers from 1, 3 x F or F x 3";
const char* const weld_flag_message = "argument 4 (weld) must be true, false, 1, 0 or []";

namespace {

// Whether the matrix holds one item a column (3 x n) or one a row (n x 3), and how many items.
bool items_of(const MatrixInput& input, bool& by_column, size_t& count)
{
    // Three rows win over three columns, so a 3 x 3 matrix is read with one item a column.
    by_column = input.rows == 3;
    if (!by_column && input.columns != 3)
        return false;
    count = by_column ? input.columns : input.rows;
    return true;
}

double element(const MatrixInput& input, bool by_column, size_t item, size_t k)
{
    // For item 1 and k 2 this reads index 3 * 1 + 2 = 5 in a 3 x 4 matrix, and 1 + 4 * 2 = 9 in a
    // 4 x 3 one.
    return by_column ? input.values[3 * item + k] : input.values[item + input.rows * k];
}

}  // namespace

const char* mesh_argument_count_error(int outputs, int inputs)
{
    if (inputs < 2)
        return mesh_input_count_message;
    if (outputs != 6)
        return output_count_message;
    return nullptr;
}

bool decode_vertices(const MatrixInput& input, std::vector<float>& points, std::string& error)
{
    bool by_column = false;
    size_t count = 0;
    if (!input.real_double || !items_of(input, by_column, count)) {
        error = vertex_matrix_message;
        return false;
    }
    if (count == 0 || input.values == nullptr) {
        error = "argument 1 (vertices) holds no vertex";
        return false;
    }
    // Keeps each 0-based vertex index within int32_t, which the cast in decode_faces relies on.
    if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        error = "argument 1 (vertices) holds more vertices than 32-bit indices can number";
        return false;
    }
    points.assign(3 * count, 0.0f);
    for (size_t v = 0; v < count; ++v)
        for (size_t k = 0; k < 3; ++k) {
            const double value = element(input, by_column, v, k);
            // The file readers' precision: a double beyond the float range is not finite there.
            const float coordinate = static_cast<float>(value);
            if (!std::isfinite(coordinate)) {
                error = "argument 1 (vertices) coordinate " + std::to_string(k + 1) + " of vertex " +
                        std::to_string(v + 1) + " is not finite as a single-precision number";
                return false;
            }
            points[3 * v + k] = coordinate;
        }
    return true;
}

bool decode_faces(const MatrixInput& input, size_t vertex_count, std::vector<int32_t>& faces, std::string& error)
{
    faces.clear();
    if (!input.real_double) {
        error = face_matrix_message;
        return false;
    }
    // Must come before items_of, which would refuse the 0 x 0 shape of [].
    if (input.rows == 0 || input.columns == 0)
        return true;
    bool by_column = false;
    size_t count = 0;
    if (!items_of(input, by_column, count) || input.values == nullptr) {
        error = face_matrix_message;
        return false;
    }
    faces.assign(3 * count, 0);
    for (size_t f = 0; f < count; ++f)
        for (size_t k = 0; k < 3; ++k) {
            const double number = element(input, by_column, f, k);
            // The range test is negated so that NaN, which fails both comparisons, is refused too;
            // what passes is whole and fits the cast below. With 8 vertices, 8 becomes index 7,
            // while 0, 2.5 and 9 are refused.
            if (!(number >= 1.0 && number <= static_cast<double>(vertex_count)) || std::trunc(number) != number) {
                char shown[32];
                // Seventeen significant digits keep a number just off a whole one from being shown
                // as that whole number.
                std::snprintf(shown, sizeof shown, "%.17g", number);
                error = "argument 2 (faces) corner " + std::to_string(k + 1) + " of face " + std::to_string(f + 1) +
                        " is " + shown + ", not a vertex number from 1 to " + std::to_string(vertex_count);
                faces.clear();
                return false;
            }
            faces[3 * f + k] = static_cast<int32_t>(number) - 1;
        }
    return true;
}

bool decode_weld_flag(const FlagInput& input, bool& weld, std::string& error)
{
    // Set before the first return, so a refused flag leaves welding off.
    weld = false;
    if (!input.present || input.empty)
        return true;
    if (!input.scalar) {
        error = weld_flag_message;
        return false;
    }
    weld = input.value;
    return true;
}

}  // namespace moraquin
