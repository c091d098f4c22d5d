#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace moraquin {

// One ring count of the filter table with the radius that goes with it.
struct FilterSpec {
    int32_t rings = 0;
    float radius = 0.0f;
};

// Every setting of a detection run, the scales and the filter table built from them.
// Constructed with the defaults of parameter_defaults.h; after the caller has set it up only set_epsilon changes it.
class DetectionParams {
public:
    DetectionParams();

    void set_output_prefix(const std::string& text) { output_prefix = text; }
    void set_cache_prefix(const std::string& text) { cache_prefix = text; }
    void set_epsilon_factor(float value) { epsilon_factor = value; }
    void set_inhibition_ratio(float value) { inhibition_ratio = value; }
    void set_inhibition_radius_factor(float value) { inhibition_radius_factor = value; }
    void set_nms_ratio(float value) { nms_ratio = value; }
    void set_nms_radius_factor(float value) { nms_radius_factor = value; }
    // Truncated toward zero: 30.9 gives 30. The caller keeps the value inside the int32 range.
    void set_max_salient_vertices(float value) { max_salient_vertices = static_cast<int32_t>(value); }
    void set_boundary_radius_factor(int32_t value) { boundary_radius_factor = value; }

    // Stores epsilon and rebuilds the filter table, printing one line per filter on `console`.
    void set_epsilon(float value, std::ostream& console);
    void build_filter_table(std::ostream& console);

    std::string cache_prefix;
    std::string output_prefix;
    float epsilon_factor;
    float epsilon = 0.0f;
    std::vector<int32_t> scales;
    int32_t num_scales = 6;
    int32_t filters_per_scale = 2;
    float inhibition_ratio;
    float inhibition_radius_factor;
    float nms_ratio;
    float nms_radius_factor;
    int32_t max_salient_vertices;
    int32_t boundary_radius_factor;
    std::vector<FilterSpec> filter_table;

    // Worker threads of the two heavy stages; 0 means every hardware thread. Results do not
    // depend on it.
    int threads = 0;
};

}  // namespace moraquin
