#include <cmath>
#include <vector>

#include "mesh/MyMesh.h"
#include "saliency/ring_gathering.h"

namespace {

constexpr float missing_component = -9999.0f;

}  // namespace

void MyMesh::compute_scale_map(const RingNeighbourhood& rings, const DetectionParams& params,
                               VertexNeighbour& record) const
{
    const std::vector<FilterSpec>& filters = params.filter_table;
    const size_t filter_count = filters.size();
    const float* seed_point = record.seed.point;
    const float* normal = record.seed.normals;

    // Per filter: the weighted coordinate sums of the three axes and the weight sum, which is
    // the same for every axis. The seed enters every filter with weight 1.
    std::vector<float> coordinate_sums(3 * filter_count);
    std::vector<float> weight_sums(filter_count, 1.0f);
    std::vector<float> weight_denominators(filter_count);
    for (size_t m = 0; m < filter_count; ++m) {
        for (int axis = 0; axis < 3; ++axis)
            coordinate_sums[3 * m + axis] = seed_point[axis];
        const float radius = filters[m].radius;
        weight_denominators[m] = (radius * radius) * 0.5f;
    }

    // Each entry of the range of current filter k counts in every filter from k upward. A
    // filter that never became current has an empty range.
    if (!rings.itervec.empty()) {
        size_t range_start = 0;
        for (size_t k = static_cast<size_t>(rings.first_filter); k < filter_count; ++k) {
            if (!rings.has_range[k])
                continue;
            const size_t range_end = static_cast<size_t>(rings.pos_stop[k]) + 1;
            for (size_t position = range_start; position < range_end; ++position) {
                const RingEntry& entry = rings.itervec[position];
                const float squared = entry.distance * entry.distance;
                const float* q = topology.point(entry.vertex);
                for (size_t m = k; m < filter_count; ++m) {
                    const float weight = std::exp(-(squared / weight_denominators[m]));
                    coordinate_sums[3 * m] += weight * q[0];
                    coordinate_sums[3 * m + 1] += weight * q[1];
                    coordinate_sums[3 * m + 2] += weight * q[2];
                    weight_sums[m] += weight;
                }
            }
            range_start = range_end;
        }
    }

    // Difference of Gaussians of each filter and the first filter with twice its ring count,
    // projected on the normal.
    int32_t counter = 0;
    for (size_t l = 0; l < filter_count; ++l) {
        size_t partner = l;
        while (partner < filter_count && filters[partner].rings != 2 * filters[l].rings)
            ++partner;
        if (partner < filter_count) {
            float dog[3];
            for (int axis = 0; axis < 3; ++axis) {
                if (weight_sums[l] > 1.0f && weight_sums[partner] > 1.0f)
                    dog[axis] = coordinate_sums[3 * l + axis] / weight_sums[l] -
                                coordinate_sums[3 * partner + axis] / weight_sums[partner];
                else
                    dog[axis] = missing_component;
            }
            float response = 0.0f;
            if (dog[0] > missing_component && dog[1] > missing_component && dog[2] > missing_component)
                response = std::fabs((dog[1] * normal[1] + dog[0] * normal[0]) + dog[2] * normal[2]);
            // Only other scale sets can pair a filter beyond the per-scale arrays.
            if (l < static_cast<size_t>(params.num_scales) && l < record.ScaleMap.size())
                record.ScaleMap[l] = response;
            ++counter;
        }
        if (counter == params.num_scales)
            break;
    }
}
