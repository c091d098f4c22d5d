/*
 * Sums each active record's responses over the scales on several workers and counts the positive
 * sums, each range writing to its own records alone.
 */
#include "selection/union_of_scales.h"

#include <atomic>
#include <cstdint>

#include "common/parallel.h"

namespace moraquin {

int unite_scales(const DetectionParams& params, VertexNeighbourVector& records, std::ostream& console)
{
    console << "Union....";
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    const int64_t count = static_cast<int64_t>(records.size());
    // Each record's sum is its own, in scale order; only the count is shared.
    std::atomic<int> counter{0};
    for_each_range(count, light_loop_workers(count, 4096, params.threads), [&](int64_t begin, int64_t end) {
        int positive = 0;
        for (int64_t i = begin; i < end; ++i) {
            VertexNeighbour& record = records[static_cast<size_t>(i)];
            if (is_active(record)) {
                // Adds to what the field already holds, so it has to be 0 beforehand: responses
                // 0.2 and 0.1 give 0.3, and a second call would make it 0.6.
                for (size_t k = 0; k < scales; ++k)
                    record.United_scalevalue += record.ScaleMap[k];
                if (record.United_scalevalue > 0)
                    ++positive;
            } else {
                record.United_scalevalue = 0.0f;
            }
        }
        // One addition per range; relaxed order is enough, as the count guards no other data.
        counter.fetch_add(positive, std::memory_order_relaxed);
    });
    console << "number of points with saliency >0 : " << counter.load() << std::endl;
    return counter.load();
}

}  // namespace moraquin
