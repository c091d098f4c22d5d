#include <chrono>
#include <cstdint>
#include <iostream>
#include <vector>

#include "mesh/MyMesh.h"
#include "neighbourhood/VertexNeighbourFile.h"
#include "pipeline/parallel.h"
#include "saliency/ring_gathering.h"

namespace {

// Vertices between two progress lines.
constexpr int32_t progress_interval = 500;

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
        // What the workers leave for the in-order messages: which vertices need the isolated
        // record, and the time of every vertex that gets a progress line.
        std::vector<uint8_t> isolated(static_cast<size_t>(vertex_count));
        std::vector<float> elapsed(static_cast<size_t>(vertex_count / progress_interval + 1));

        for_each_index_in_order(
            vertex_count, threads,
            [&](int32_t j, int worker) {
                const auto start = std::chrono::steady_clock::now();
                // compute_vertex_record builds the record from the parameters itself.
                VertexNeighbour record;
                const bool computed = compute_vertex_record(j, params, workspaces[worker], record);
                record.is_processed = true;
                const auto end = std::chrono::steady_clock::now();
                isolated[j] = computed ? 0 : 1;
                if (j % progress_interval == 0)
                    elapsed[j / progress_interval] = milliseconds_between(start, end);
                if (computed)
                    vnv[j] = std::move(record);
            },
            [&](int32_t j) {
                // The isolated record paints the vertex and prints its line: done here, in order.
                if (isolated[j]) {
                    vnv[j] = isolated_vertex_neighbour(TriMesh::VertexHandle(j), params);
                    vnv[j].is_processed = true;
                }
                if (j % progress_interval == 0)
                    std::cout << "finito il  " << j << " in " << elapsed[j / progress_interval] / 1000.0f << "sec"
                              << std::endl;
                if (progress && ((j + 1) % progress_interval == 0 || j + 1 == vertex_count))
                    progress(Stage::VertexRecords, static_cast<size_t>(j + 1), static_cast<size_t>(vertex_count));
            });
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
