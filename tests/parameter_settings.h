#pragma once

// The seven settings a parameter vector can reach, in vector order, read off a DetectionParams
// record so that tables of cases can state them in one line.

#include <cstdint>
#include <ostream>
#include <tuple>

#include "common/DetectionParams.h"

namespace moraquin {

namespace fixtures {

struct Settings {
    float epsilon_factor;
    float inhibition_ratio;
    float inhibition_radius_factor;
    int32_t max_salient_vertices;
    float nms_ratio;
    float nms_radius_factor;
    int32_t boundary_radius_factor;

    bool operator==(const Settings& other) const
    {
        return std::tie(epsilon_factor, inhibition_ratio, inhibition_radius_factor, max_salient_vertices, nms_ratio,
                        nms_radius_factor, boundary_radius_factor) ==
               std::tie(other.epsilon_factor, other.inhibition_ratio, other.inhibition_radius_factor,
                        other.max_salient_vertices, other.nms_ratio, other.nms_radius_factor,
                        other.boundary_radius_factor);
    }
};

inline std::ostream& operator<<(std::ostream& out, const Settings& s)
{
    return out << "{" << s.epsilon_factor << ", " << s.inhibition_ratio << ", " << s.inhibition_radius_factor << ", "
               << s.max_salient_vertices << ", " << s.nms_ratio << ", " << s.nms_radius_factor << ", "
               << s.boundary_radius_factor << "}";
}

inline Settings settings_of(const DetectionParams& p)
{
    return {p.epsilon_factor, p.inhibition_ratio,  p.inhibition_radius_factor, p.max_salient_vertices,
            p.nms_ratio,      p.nms_radius_factor, p.boundary_radius_factor};
}

// What a freshly constructed record holds.
const Settings record_defaults = {0.003f, 0.75f, 0.05f, 50, 0.2f, 0.07f, 7};

}  // namespace fixtures

}  // namespace moraquin
