/*
 * Fills the detection parameters from built-in defaults or from a vector of 1, 4 or 7 doubles, and
 * describes settings that could give no sensible result. The vector path checks that each value
 * can be converted to its target type, while meaningless_parameter judges what the values mean: an
 * epsilon_factor of 0 passes the first and is reported by the second.
 */
#include "pipeline/parameter_vector.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/number_text.h"
#include "common/parameter_defaults.h"

namespace moraquin {

const char* const parameter_count_message = "argument 3 not defined properly:1,4 or 7 double vals";

namespace {

// Must pass before a cast to float: converting a double beyond float's range, such as 1e39, is
// undefined behaviour.
bool fits_float(double value)
{
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX);
}

// max_salient_vertices goes through float, then is truncated toward zero.
bool fits_count(double value)
{
    if (!fits_float(value))
        return false;
    const float single = static_cast<float>(value);
    // Tested after rounding to float. 2147483647 becomes 2147483648.0f and is refused, although it
    // fits an int32; the lower bound is the next float below -2147483648, so that value itself
    // still passes.
    return single > -2147483904.0f && single < 2147483648.0f;
}

bool fits_int32(double value)
{
    // The open bounds allow for truncation toward zero: 2147483647.9 becomes 2147483647 and
    // passes, 2147483648 does not.
    return std::isfinite(value) && value > -2147483649.0 && value < 2147483648.0;
}

std::string bad_value(size_t position, double value)
{
    return "argument 3 value p" + std::to_string(position + 1) + " = " + std::to_string(value) +
           " is not a usable number (it must be finite and within range)";
}

}  // namespace

// Returns the message for the first setting that fails, or an empty string when none does.
std::string meaningless_parameter(const DetectionParams& params)
{
    // Written as a negated comparison so that NaN, which compares false with everything, is caught
    // too.
    if (!(params.epsilon_factor > 0.0f))
        return "epsilon_factor " + shortest_text(params.epsilon_factor) +
               " is not positive: the filters would have no length and no vertex could be salient";
    if (!(params.inhibition_ratio < 1.0f))
        return "inhibition_ratio " + shortest_text(params.inhibition_ratio) +
               " is 1 or more: a response must beat more than that share of its region, and none can";
    if (!(params.inhibition_radius_factor > 0.0f))
        return "inhibition_radius_factor " + shortest_text(params.inhibition_radius_factor) +
               " is not positive: no region to vote in, and no vertex could be salient";
    if (params.max_salient_vertices < 0)
        return "max_salient_vertices " + std::to_string(params.max_salient_vertices) +
               " is negative: give 0 for no limit";
    if (params.nms_radius_factor < 0.0f)
        return "nms_radius_factor " + shortest_text(params.nms_radius_factor) + " is negative: a radius cannot be";
    if (params.boundary_radius_factor < 0)
        return "boundary_radius_factor " + std::to_string(params.boundary_radius_factor) +
               " is negative: it would put every vertex in the boundary zone (0 means no zone)";
    return "";
}

void apply_default_parameters(DetectionParams& params)
{
    auto value = [](size_t index) { return parameter_defaults[index].without_vector; };
    params.set_epsilon_factor(static_cast<float>(value(epsilon_factor_index)));
    params.set_inhibition_ratio(static_cast<float>(value(inhibition_ratio_index)));
    params.set_inhibition_radius_factor(static_cast<float>(value(inhibition_radius_factor_index)));
    params.set_max_salient_vertices(static_cast<float>(value(max_salient_vertices_index)));
    params.set_nms_ratio(static_cast<float>(value(nms_ratio_index)));
    params.set_nms_radius_factor(static_cast<float>(value(nms_radius_factor_index)));
    params.set_boundary_radius_factor(static_cast<int32_t>(value(boundary_radius_factor_index)));
}

// Every value is checked before the first setter runs, so a refused vector leaves params untouched
// and error names the first bad value.
bool apply_parameter_vector(DetectionParams& params, const double* values, size_t columns, std::string& error)
{
    if ((columns != 1 && columns != 4 && columns != 7) || values == nullptr) {
        error = parameter_count_message;
        return false;
    }
    // The count sits first in a one-value vector and fourth otherwise; p7 is an integer.
    const size_t count_position = columns == 1 ? 0 : 3;
    for (size_t i = 0; i < columns; ++i) {
        // With seven values, index 3 is checked as the count, index 6 as an int32 and the rest as
        // floats; with one value, index 0 is the count.
        const bool usable = i == count_position ? fits_count(values[i])
                            : i == 6            ? fits_int32(values[i])
                                                : fits_float(values[i]);
        if (!usable) {
            error = bad_value(i, values[i]);
            return false;
        }
    }

    // The other parameters keep what they held, as the last three do after a four-value vector.
    if (columns == 1) {
        params.set_max_salient_vertices(static_cast<float>(values[0]));
        return true;
    }
    params.set_epsilon_factor(static_cast<float>(values[0]));
    params.set_inhibition_ratio(static_cast<float>(values[1]));
    params.set_inhibition_radius_factor(static_cast<float>(values[2]));
    params.set_max_salient_vertices(static_cast<float>(values[3]));
    if (columns == 7) {
        params.set_nms_ratio(static_cast<float>(values[4]));
        params.set_nms_radius_factor(static_cast<float>(values[5]));
        params.set_boundary_radius_factor(static_cast<int32_t>(values[6]));
    }
    return true;
}

}  // namespace moraquin
