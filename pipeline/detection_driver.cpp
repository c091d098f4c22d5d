#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

#include "mesh/MyMesh.h"
#include "neighbourhood/VertexNeighbourFile.h"
#include "pipeline/parallel.h"
#include "saliency/ring_gathering.h"

namespace {

// Vertices computed between two rounds of console output; the records of a block are computed
// in parallel, then their messages are printed in vertex order.
constexpr int32_t block_size = 500;

float milliseconds_between(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end)
{
    return std::chrono::duration<float, std::milli>(end - start).count();
}

}  // namespace

void MyMesh::detect_salient_vertices(DetectionParams& params, const std::string& file_name, bool write_diagnostics,
                                     bool write_cache)
{
    VertexNeighbourFile cache;
    const std::string cache_name = file_name + "_partial_results";
    // One record per vertex: the loader sizes the vector so, and the cache reader accepts only a
    // file of exactly that many records.
    vnv.resize(trimesh.n_vertices());

    if (cache.read_neighbour_vector(vnv, params, 0, cache_name)) {
        if (!cache.read_neighbour_vector(vnv, params, 0, cache_name))
            return;
    } else {
        refresh_topology();
        const int32_t vertex_count = static_cast<int32_t>(trimesh.n_vertices());
        const int threads = worker_count(params.threads);
        std::vector<RingWorkspace> workspaces(static_cast<size_t>(threads));
        std::vector<char> isolated(static_cast<size_t>(block_size));
        std::vector<float> elapsed(static_cast<size_t>(block_size));

        for (int32_t block_start = 0; block_start < vertex_count; block_start += block_size) {
            const int32_t block_end = std::min(vertex_count, block_start + block_size);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4)
            for (int32_t j = block_start; j < block_end; ++j) {
                const auto start = std::chrono::steady_clock::now();
                VertexNeighbour record(params);
                const bool computed = compute_vertex_record(j, params, workspaces[worker_index()], record);
                record.is_processed = true;
                const auto end = std::chrono::steady_clock::now();
                isolated[j - block_start] = computed ? 0 : 1;
                elapsed[j - block_start] = milliseconds_between(start, end);
                if (computed)
                    vnv[j] = std::move(record);
            }
            for (int32_t j = block_start; j < block_end; ++j) {
                if (isolated[j - block_start]) {
                    vnv[j] = isolated_vertex_neighbour(TriMesh::VertexHandle(j), params);
                    vnv[j].is_processed = true;
                }
                if (j % 500 == 0)
                    std::cout << "finito il  " << j << " in " << elapsed[j - block_start] / 1000.0f << "sec"
                              << std::endl;
            }
            if (progress)
                progress(Stage::VertexRecords, static_cast<size_t>(block_end), static_cast<size_t>(vertex_count));
        }
        if (write_cache)
            cache.write_neighbour_vector(vnv, params, 0, cache_name);
    }

    std::cout << "Suppression.." << std::endl;
    compute_scale_maxima(params);
    normalize_scale_maps(params);
    weight_scale_maps(params);
    inhibit_scales(params);
    unite_scales(params);
    inhibit_boundary(params);
    const MeshColor diagnostic_colour(0, 255, 0);
    if (write_diagnostics)
        write_isolated_vertices(params.output_prefix, file_name, diagnostic_colour);
    non_maximum_suppression(params);
    if (write_diagnostics)
        write_salient_vertices(params.output_prefix, file_name, diagnostic_colour);
}
