/*
 * Gives a detection its default settings and derives the filter table from the scales and epsilon.
 * A new object has epsilon 0 and an empty table until set_epsilon stores the value and builds it.
 * Later changes to the scales reach the table only through another build.
 */
#include "common/DetectionParams.h"

#include <algorithm>

#include "common/parameter_defaults.h"

namespace moraquin {

namespace {

float float_default(size_t index)
{
    return static_cast<float>(parameter_defaults[index].record_default);
}

}  // namespace

// The last initialiser reads scales, so scales must stay declared before boundary_radius_factor in
// the class. With scales[1] = 4 it gives 2 * 4 - 1 = 7.
DetectionParams::DetectionParams()
    : epsilon_factor(float_default(epsilon_factor_index)),
      scales{3, 4, 5, 6, 7, 8},
      inhibition_ratio(float_default(inhibition_ratio_index)),
      inhibition_radius_factor(float_default(inhibition_radius_factor_index)),
      nms_ratio(float_default(nms_ratio_index)),
      nms_radius_factor(float_default(nms_radius_factor_index)),
      max_salient_vertices(static_cast<int32_t>(parameter_defaults[max_salient_vertices_index].record_default)),
      boundary_radius_factor(2 * scales[1] - 1)
{
}

void DetectionParams::set_epsilon(float value, std::ostream& console)
{
    // Stored first, since the build reads it for every radius.
    epsilon = value;
    build_filter_table(console);
}

void DetectionParams::build_filter_table(std::ostream& console)
{
    // Built entry by entry: the table holds what the scales give, whatever filters_per_scale says.
    filter_table.clear();

    std::vector<int32_t> ring_counts;
    // num_scales must not exceed the size of scales.
    for (int32_t i = 0; i < num_scales; ++i) {
        const float scale = static_cast<float>(scales[i]);
        ring_counts.push_back(static_cast<int32_t>(scale * 2.0f));
        ring_counts.push_back(static_cast<int32_t>(scale * 4.0f));
    }
    // Sorting puts equal counts side by side for the duplicate test below. The default scales 3 to
    // 8 give twelve counts, with 12 and 16 twice, so ten filters remain.
    std::sort(ring_counts.begin(), ring_counts.end());

    unsigned kept = 0;
    for (size_t i = 0; i < ring_counts.size(); ++i) {
        if (i > 0 && ring_counts[i] == ring_counts[i - 1])
            continue;
        FilterSpec entry;
        entry.rings = ring_counts[i];
        entry.radius = static_cast<float>(entry.rings) * epsilon;
        filter_table.push_back(entry);
        console << "filter" << kept << " first = " << entry.rings << " second " << entry.radius << std::endl;
        ++kept;
    }
}

}  // namespace moraquin
