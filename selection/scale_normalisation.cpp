#include <vector>

#include "mesh/MyMesh.h"

namespace {

bool active(const VertexNeighbour& record)
{
    return !record.is_singlepoint && record.is_processed;
}

}  // namespace

void MyMesh::compute_scale_maxima(const DetectionParams& params)
{
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    scale_maxima.assign(scales, 0.0f);
    for (const VertexNeighbour& record : vnv) {
        if (record.is_singlepoint || record.ScaleMap.empty())
            continue;
        for (size_t k = 0; k < scales; ++k)
            if (record.ScaleMap[k] > scale_maxima[k])
                scale_maxima[k] = record.ScaleMap[k];
    }
}

void MyMesh::normalize_scale_maps(const DetectionParams& params)
{
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    for (VertexNeighbour& record : vnv) {
        if (record.is_singlepoint)
            continue;
        for (size_t k = 0; k < scales; ++k)
            if (record.ScaleMap[k] > 0 && scale_maxima[k] > 0)
                record.ScaleMap[k] = record.ScaleMap[k] / scale_maxima[k];
    }
}

void MyMesh::weight_scale_maps(const DetectionParams& params)
{
    refresh_topology();
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    std::vector<float> sums(scales, 0.0f);
    std::vector<int32_t> counts(scales, 0);
    std::vector<float> weights(scales, 0.0f);

    const int32_t vertex_count = static_cast<int32_t>(vnv.size());
    for (int32_t i = 0; i < vertex_count; ++i) {
        VertexNeighbour& record = vnv[i];
        if (!active(record))
            continue;
        for (size_t k = 0; k < scales; ++k) {
            const float response = record.ScaleMap[k];
            if (!(response > 0))
                continue;
            record.is_local_maximum[k] = true;
            // Only an active neighbour with a strictly larger response takes the bit away.
            for (const int32_t* it = topology.begin(i); it != topology.end(i); ++it) {
                const VertexNeighbour& neighbour = vnv[*it];
                if (active(neighbour) && neighbour.ScaleMap[k] > response) {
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

    for (VertexNeighbour& record : vnv) {
        if (!active(record))
            continue;
        for (size_t k = 0; k < scales; ++k)
            record.ScaleMap[k] = record.ScaleMap[k] * weights[k];
    }
}
