#pragma once

#include <cstddef>

namespace moraquin {

// The seven settings a caller can give, in the order of the parameter vector, with the value the
// record starts from and the value a call without a parameter vector uses. DetectionParams, the
// parameter vector and the command line's help all read this one table.
struct ParameterDefault {
    const char* name;       // the DetectionParams field
    const char* option;     // the command line's named option
    double record_default;  // what the DetectionParams constructor sets
    double without_vector;  // what a call without a parameter vector sets
    bool whole_number;      // a count or a factor stored as an integer
    const char* meaning;
};

inline constexpr ParameterDefault parameter_defaults[] = {
    {"epsilon_factor", "--epsilon-factor", 0.003, 0.003, false,
     "filter length unit, as a fraction of the bounding-box diagonal"},
    {"inhibition_ratio", "--inhibition-ratio", 0.75, 0.75, false,
     "share of its region a response must beat to be kept"},
    {"inhibition_radius_factor", "--inhibition-radius", 0.05, 0.05, false,
     "inhibition region radius, as a fraction of the diagonal"},
    {"max_salient_vertices", "--max-salient", 50, 50, true, "most salient vertices selected; 0 = no limit"},
    {"nms_ratio", "--suppression-ratio", 0.2, 0.2, false,
     "suppression regions grow through vertices above this share of the selected value"},
    {"nms_radius_factor", "--suppression-radius", 0.07, 0.07, false,
     "suppression radius, as a fraction of the diagonal"},
    // The record's factor is 2 x (second scale) - 1; a call without a parameter vector uses 2.
    {"boundary_radius_factor", "--boundary-factor", 7, 2, true,
     "boundary zone radius, in median edge lengths; 0 = no zone"},
};

inline constexpr size_t parameter_count = sizeof(parameter_defaults) / sizeof(parameter_defaults[0]);

// Positions of the settings in the table and in the parameter vector.
enum ParameterIndex : size_t {
    epsilon_factor_index,
    inhibition_ratio_index,
    inhibition_radius_factor_index,
    max_salient_vertices_index,
    nms_ratio_index,
    nms_radius_factor_index,
    boundary_radius_factor_index,
};

}  // namespace moraquin
