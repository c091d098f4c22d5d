#include "selection/inhibition.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "selection/region_growth.h"

InhibitionInput inhibition_input(const DetectionParams& params, const VertexNeighbourVector& records)
{
    InhibitionInput input;
    input.scales = static_cast<uint32_t>(params.num_scales);
    const size_t vertex_count = records.size();
    input.responses.resize(vertex_count * input.scales);
    input.processed.resize(vertex_count);
    input.active.resize(vertex_count);
    for (size_t i = 0; i < vertex_count; ++i) {
        const VertexNeighbour& record = records[i];
        std::copy(record.ScaleMap.begin(), record.ScaleMap.begin() + static_cast<std::ptrdiff_t>(input.scales),
                  input.responses.begin() + static_cast<std::ptrdiff_t>(i * input.scales));
        input.processed[i] = record.is_processed ? 1 : 0;
        input.active[i] = is_active(record) ? 1 : 0;
    }
    return input;
}

InhibitionRows inhibit_range(const MeshView& view, const DetectionParams& params, float bbox_diagonal,
                             const InhibitionInput& input, int32_t begin, int32_t end, const IndexObserver& finished)
{
    InhibitionRows rows;
    rows.begin = begin;
    rows.end = std::max(begin, end);
    const size_t scales = input.scales;
    const int32_t count = rows.end - rows.begin;
    rows.responses.assign(static_cast<size_t>(count) * scales, 0.0f);
    rows.kept.assign(static_cast<size_t>(count) * scales, 0);
    const int32_t vertex_count = view.vertex_count();
    const float radius = bbox_diagonal * params.inhibition_radius_factor;
    const float ratio = params.inhibition_ratio;

    const int threads = worker_count(params.threads);
    std::vector<RegionWorkspace> workspaces(static_cast<size_t>(threads));
    // Per worker: how many region vertices each scale's response beats. The counts are bumped
    // for every region vertex, so each worker's lie a cache line apart from the others'.
    const size_t counts_stride = (scales + 15) / 16 * 16 + 16;
    std::vector<int32_t> smaller_counts(static_cast<size_t>(threads) * counts_stride);
    for_each_index_in_order(
        count, threads,
        [&](int32_t i, int worker) {
            const int32_t j = begin + i;
            if (!input.active[j])
                return;
            // What the region growth reads for every vertex it meets, as this worker's own locals:
            // the visit marks it writes are bytes, which may alias anything, so values reached
            // through references would be loaded again at every vertex.
            const float region_radius = radius;
            const size_t scale_count = scales;
            const float* const points = view.points();
            const float* const all_responses = input.responses.data();
            const uint8_t* const processed_flags = input.processed.data();
            int32_t* const smaller = smaller_counts.data() + static_cast<size_t>(worker) * counts_stride;
            std::fill(smaller, smaller + scale_count, 0);
            int32_t counted = 0;
            const float* own = all_responses + j * scale_count;
            const float* centre_point = points + 3 * static_cast<size_t>(j);
            RegionWorkspace& workspace = workspaces[worker];
            workspace.start(vertex_count);
            workspace.visited.visit(j);
            grow_region(view, j, workspace, [&](int32_t vertex) {
                if (!(region_radius > point_distance(centre_point, points + 3 * static_cast<size_t>(vertex))))
                    return false;
                if (processed_flags[vertex]) {
                    ++counted;
                    const float* other = all_responses + vertex * scale_count;
                    for (size_t k = 0; k < scale_count; ++k)
                        if (own[k] > other[k])
                            ++smaller[k];
                }
                return true;
            });
            float* row = rows.responses.data() + static_cast<size_t>(i) * scales;
            uint8_t* kept = rows.kept.data() + static_cast<size_t>(i) * scales;
            for (size_t k = 0; k < scales; ++k) {
                const float smaller_count = static_cast<float>(smaller[k]);
                const float counted_count = static_cast<float>(counted);
                if (smaller_count > counted_count * ratio) {
                    const float fraction = smaller_count / counted_count;
                    kept[k] = 1;
                    row[k] = fraction * fraction * own[k];
                }
            }
        },
        [&](int32_t i) {
            if (finished)
                finished(begin + i);
        });
    return rows;
}

void apply_inhibition(const InhibitionRows& rows, const InhibitionInput& input, VertexNeighbourVector& records)
{
    const size_t scales = input.scales;
    for (int32_t j = rows.begin; j < rows.end; ++j) {
        VertexNeighbour& record = records[j];
        const size_t row = static_cast<size_t>(j - rows.begin) * scales;
        std::copy(rows.responses.begin() + static_cast<std::ptrdiff_t>(row),
                  rows.responses.begin() + static_cast<std::ptrdiff_t>(row + scales), record.ScaleMap.begin());
        if (input.active[j])
            for (size_t k = 0; k < scales; ++k)
                record.saliency_vector[k] = rows.kept[row + k] != 0;
    }
}

void inhibit_scales(const MeshView& view, const DetectionParams& params, float bbox_diagonal,
                    VertexNeighbourVector& records, const IndexObserver& finished)
{
    std::cout << "Inibition..." << std::flush;
    const auto start = std::chrono::steady_clock::now();
    const InhibitionInput input = inhibition_input(params, records);
    const InhibitionRows rows =
        inhibit_range(view, params, bbox_diagonal, input, 0, static_cast<int32_t>(records.size()), finished);
    apply_inhibition(rows, input, records);
    const float seconds = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    std::cout << "  time elapsed : " << seconds << " sec" << std::endl;
}
