#pragma once

#include <cstddef>
#include <string>

#include "common/DetectionParams.h"

namespace moraquin {

// The settings a caller gives without a parameter vector: the record defaults, but a boundary
// radius factor of 2.
void apply_default_parameters(DetectionParams& params);

// Applies a caller's parameter vector, told apart by its number of columns: 1 value sets
// max_salient_vertices; 4 set epsilon_factor, inhibition_ratio, inhibition_radius_factor and
// max_salient_vertices; 7 add nms_ratio, nms_radius_factor and boundary_radius_factor. Only the
// first `columns` values are read. Returns false with `error` set, and changes nothing, for
// another column count or a value that cannot be converted (not finite, out of range).
bool apply_parameter_vector(DetectionParams& params, const double* values, size_t columns, std::string& error);

// Why the settings of `params` cannot give a meaningful detection, or empty text when they can:
// an epsilon factor or inhibition radius factor that is not positive (no filter length, no region
// to vote in: nothing is ever salient), a negative count of salient vertices (0 is the way to ask
// for no limit), a negative suppression or boundary radius factor, or an
// inhibition ratio of 1 or more (a response must beat more than that share of its region, and
// none beats more than all of it). The MATLAB call keeps such settings; the command line and the
// Python package refuse them.
std::string meaningless_parameter(const DetectionParams& params);

// The message for a parameter vector of the wrong shape.
extern const char* const parameter_count_message;

}  // namespace moraquin
