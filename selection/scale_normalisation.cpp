#include "selection/scale_normalisation.h"

#include <cstdint>
#include <mutex>

#include "common/parallel.h"

namespace moraquin {

namespace {

// A worker's least share of the records in the passes below: a few milliseconds' work, so that
// starting a worker is worth its wait (light_loop_workers).
constexpr int64_t records_per_worker = 4096;

}  // namespace

std::vector<float> compute_scale_maxima(const DetectionParams& params, const VertexNeighbourVector& records)
{
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    const int64_t count = static_cast<int64_t>(records.size());
    std::vector<float> maxima(scales, 0.0f);
    // The largest of some ranges' largest is the largest of all, whatever the split: each
    // range starts from 0 as the whole scan does, and a NaN never wins a comparison.
    std::mutex combining;
    const int workers = light_loop_workers(count, records_per_worker, params.threads);
    for_each_range(count, workers, [&](int64_t begin, int64_t end) {
        std::vector<float> largest(scales, 0.0f);
        for (int64_t i = begin; i < end; ++i) {
            const VertexNeighbour& record = records[static_cast<size_t>(i)];
            if (record.is_singlepoint || record.ScaleMap.empty())
                continue;
            for (size_t k = 0; k < scales; ++k)
                if (record.ScaleMap[k] > largest[k])
                    largest[k] = record.ScaleMap[k];
        }
        const std::lock_guard<std::mutex> lock(combining);
        for (size_t k = 0; k < scales; ++k)
            if (largest[k] > maxima[k])
                maxima[k] = largest[k];
    });
    return maxima;
}

void normalize_scale_maps(const DetectionParams& params, const std::vector<float>& scale_maxima,
                          VertexNeighbourVector& records)
{
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    const int64_t count = static_cast<int64_t>(records.size());
    const int workers = light_loop_workers(count, records_per_worker, params.threads);
    for_each_range(count, workers, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            VertexNeighbour& record = records[static_cast<size_t>(i)];
            if (record.is_singlepoint)
                continue;
            for (size_t k = 0; k < scales; ++k)
                if (record.ScaleMap[k] > 0 && scale_maxima[k] > 0)
                    record.ScaleMap[k] = record.ScaleMap[k] / scale_maxima[k];
        }
    });
}

void weight_scale_maps(const MeshView& view, const DetectionParams& params, VertexNeighbourVector& records)
{
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    const int64_t count = static_cast<int64_t>(records.size());
    const int workers = light_loop_workers(count, records_per_worker, params.threads);

    // The bits first, on the workers: a record's bits are its own, and the responses they are
    // decided by do not change in this pass. Each compares with every neighbour's responses,
    // two reads apart in memory, which made this pass the longest step after the two heavy
    // stages on one thread.
    for_each_range(count, workers, [&](int64_t begin, int64_t end) {
        for (int64_t v = begin; v < end; ++v) {
            const int32_t i = static_cast<int32_t>(v);
            VertexNeighbour& record = records[static_cast<size_t>(i)];
            if (!is_active(record))
                continue;
            for (size_t k = 0; k < scales; ++k) {
                const float response = record.ScaleMap[k];
                if (!(response > 0))
                    continue;
                record.is_local_maximum[k] = true;
                // Only an active neighbour with a strictly larger response takes the bit away.
                for (const int32_t* it = view.begin(i); it != view.end(i); ++it) {
                    const VertexNeighbour& neighbour = records[static_cast<size_t>(*it)];
                    if (is_active(neighbour) && neighbour.ScaleMap[k] > response) {
                        record.is_local_maximum[k] = false;
                        break;
                    }
                }
            }
        }
    });

    // The means in vertex order, as their sums' rounding depends on it.
    std::vector<float> sums(scales, 0.0f);
    std::vector<int32_t> counts(scales, 0);
    for (const VertexNeighbour& record : records) {
        if (!is_active(record))
            continue;
        for (size_t k = 0; k < scales; ++k) {
            const float response = record.ScaleMap[k];
            if (response > 0 && record.is_local_maximum[k] && response < 1.0f) {
                sums[k] += response;
                ++counts[k];
            }
        }
    }
    std::vector<float> weights(scales, 0.0f);
    for (size_t k = 0; k < scales; ++k) {
        if (sums[k] > 0 && counts[k] > 0) {
            const float mean = sums[k] / static_cast<float>(counts[k]);
            weights[k] = (1.0f - mean) * (1.0f - mean);
        }
    }

    for_each_range(count, workers, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            VertexNeighbour& record = records[static_cast<size_t>(i)];
            if (!is_active(record))
                continue;
            for (size_t k = 0; k < scales; ++k)
                record.ScaleMap[k] = record.ScaleMap[k] * weights[k];
        }
    });
}

}  // namespace moraquin
