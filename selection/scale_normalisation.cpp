#include "selection/scale_normalisation.h"

#include <cstdint>

namespace moraquin {

std::vector<float> compute_scale_maxima(const DetectionParams& params, const VertexNeighbourVector& records)
{
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    std::vector<float> maxima(scales, 0.0f);
    for (const VertexNeighbour& record : records) {
        if (record.is_singlepoint || record.ScaleMap.empty())
            continue;
        for (size_t k = 0; k < scales; ++k)
            if (record.ScaleMap[k] > maxima[k])
                maxima[k] = record.ScaleMap[k];
    }
    return maxima;
}

void normalize_scale_maps(const DetectionParams& params, const std::vector<float>& scale_maxima,
                          VertexNeighbourVector& records)
{
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    for (VertexNeighbour& record : records) {
        if (record.is_singlepoint)
            continue;
        for (size_t k = 0; k < scales; ++k)
            if (record.ScaleMap[k] > 0 && scale_maxima[k] > 0)
                record.ScaleMap[k] = record.ScaleMap[k] / scale_maxima[k];
    }
}

void weight_scale_maps(const MeshView& view, const DetectionParams& params, VertexNeighbourVector& records)
{
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    std::vector<float> sums(scales, 0.0f);
    std::vector<int32_t> counts(scales, 0);
    std::vector<float> weights(scales, 0.0f);

    const int32_t vertex_count = static_cast<int32_t>(records.size());
    for (int32_t i = 0; i < vertex_count; ++i) {
        VertexNeighbour& record = records[i];
        if (!is_active(record))
            continue;
        for (size_t k = 0; k < scales; ++k) {
            const float response = record.ScaleMap[k];
            if (!(response > 0))
                continue;
            record.is_local_maximum[k] = true;
            // Only an active neighbour with a strictly larger response takes the bit away.
            for (const int32_t* it = view.begin(i); it != view.end(i); ++it) {
                const VertexNeighbour& neighbour = records[*it];
                if (is_active(neighbour) && neighbour.ScaleMap[k] > response) {
                    record.is_local_maximum[k] = false;
                    break;
                }
            }
            if (record.is_local_maximum[k] && response < 1.0f) {
                sums[k] += response;
                ++counts[k];
            }
        }
    }

    for (size_t k = 0; k < scales; ++k) {
        if (sums[k] > 0 && counts[k] > 0) {
            const float mean = sums[k] / static_cast<float>(counts[k]);
            weights[k] = (1.0f - mean) * (1.0f - mean);
        }
    }

    for (VertexNeighbour& record : records) {
        if (!is_active(record))
            continue;
        for (size_t k = 0; k < scales; ++k)
            record.ScaleMap[k] = record.ScaleMap[k] * weights[k];
    }
}

}  // namespace moraquin
