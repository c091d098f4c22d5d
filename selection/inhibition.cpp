#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

#include "mesh/MyMesh.h"
#include "pipeline/parallel.h"
#include "selection/region_growth.h"

namespace {

// Vertices between two progress reports.
constexpr int32_t progress_interval = 1024;

}  // namespace

void MyMesh::inhibit_scales(const DetectionParams& params)
{
    std::cout << "Inibition..." << std::flush;
    const auto start = std::chrono::steady_clock::now();

    refresh_topology();
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    const int32_t vertex_count = static_cast<int32_t>(vnv.size());
    const float radius = bbox_diagonal * params.inhibition_radius_factor;
    const float ratio = params.inhibition_ratio;

    // The votes read the responses as they were before the stage, from a flat copy. Copying in
    // and out is linear in the mesh, a small part of the stage: it stays on the calling thread.
    std::vector<float> responses(static_cast<size_t>(vertex_count) * scales);
    std::vector<char> processed(static_cast<size_t>(vertex_count));
    for (int32_t i = 0; i < vertex_count; ++i) {
        std::copy(vnv[i].ScaleMap.begin(), vnv[i].ScaleMap.begin() + scales, responses.begin() + i * scales);
        processed[i] = vnv[i].is_processed ? 1 : 0;
    }
    std::vector<float> inhibited(static_cast<size_t>(vertex_count) * scales, 0.0f);

    const int threads = worker_count(params.threads);
    std::vector<RegionWorkspace> workspaces(static_cast<size_t>(threads));
    // Per worker: how many region vertices each scale's response beats. The counts are bumped
    // for every region vertex, so each worker's lie a cache line apart from the others'.
    const size_t counts_stride = (scales + 15) / 16 * 16 + 16;
    std::vector<int32_t> smaller_counts(static_cast<size_t>(threads) * counts_stride);
    for_each_index_in_order(
        vertex_count, threads,
        [&](int32_t j, int worker) {
            VertexNeighbour& record = vnv[j];
            if (record.is_singlepoint || !record.is_processed)
                return;
            // What the region growth reads for every vertex it meets, as this worker's own locals:
            // the visit marks it writes are bytes, which may alias anything, so values reached
            // through references would be loaded again at every vertex.
            const float region_radius = radius;
            const size_t scale_count = scales;
            const float* const points = topology.points.data();
            const float* const all_responses = responses.data();
            const char* const processed_flags = processed.data();
            int32_t* const smaller = smaller_counts.data() + static_cast<size_t>(worker) * counts_stride;
            std::fill(smaller, smaller + scale_count, 0);
            int32_t counted = 0;
            const float* own = all_responses + j * scale_count;
            const float* centre_point = points + 3 * static_cast<size_t>(j);
            RegionWorkspace& workspace = workspaces[worker];
            workspace.start(vertex_count);
            workspace.visit(j);
            grow_region(topology, j, workspace, [&](int32_t vertex) {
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
            float* row = inhibited.data() + j * scales;
            for (size_t k = 0; k < scales; ++k) {
                const float smaller_count = static_cast<float>(smaller[k]);
                const float counted_count = static_cast<float>(counted);
                if (smaller_count > counted_count * ratio) {
                    const float fraction = smaller_count / counted_count;
                    record.saliency_vector[k] = true;
                    row[k] = fraction * fraction * own[k];
                } else {
                    record.saliency_vector[k] = false;
                    row[k] = 0.0f;
                }
            }
        },
        [&](int32_t j) {
            if (progress && ((j + 1) % progress_interval == 0 || j + 1 == vertex_count))
                progress(Stage::Inhibition, static_cast<size_t>(j + 1), static_cast<size_t>(vertex_count));
        });
    for (int32_t i = 0; i < vertex_count; ++i)
        std::copy(inhibited.begin() + i * scales, inhibited.begin() + (i + 1) * scales, vnv[i].ScaleMap.begin());

    const float seconds = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    std::cout << "  time elapsed : " << seconds << " sec" << std::endl;
}
