#include "pipeline/detection_driver.h"

#include <iostream>

#include "diagnostics/coloured_mesh.h"
#include "neighbourhood/VertexNeighbourFile.h"
#include "pipeline/MyMesh.h"
#include "saliency/vertex_stage.h"
#include "selection/inhibition.h"

namespace {

// Vertices between two progress reports of each stage.
constexpr size_t record_report_interval = 500;
constexpr size_t inhibition_report_interval = 1024;

// An observer that hands every `interval`-th vertex, and the last, on to `progress`.
IndexObserver report_every(const ProgressCallback& progress, Stage stage, size_t interval, size_t total)
{
    if (!progress)
        return {};
    return [&progress, stage, interval, total](int32_t vertex) {
        const size_t done = static_cast<size_t>(vertex) + 1;
        if (done % interval == 0 || done == total)
            progress(stage, done, total);
    };
}

}  // namespace

const char* const boundary_file_name = "boundary_inhibited_in_red.off";

void detect_salient_vertices(MyMesh& mesh, DetectionParams& params, const std::string& file_name,
                             bool write_diagnostics, bool write_cache, const ProgressCallback& progress)
{
    DetectionRequest request;
    request.write_diagnostics = write_diagnostics;
    request.write_cache = write_cache;
    request.progress = progress;
    detect_salient_vertices(mesh, params, file_name, request);
}

DetectionOutcome detect_salient_vertices(MyMesh& mesh, DetectionParams& params, const std::string& file_name,
                                         const DetectionRequest& request)
{
    DetectionOutcome outcome;
    VertexNeighbourFile cache;
    const std::string cache_name = file_name + "_partial_results";
    const MeshView& view = mesh.view();
    const size_t vertex_count = static_cast<size_t>(view.vertex_count());
    const ProgressCallback& progress = request.progress;
    // One record per vertex: the loader sizes the vector so, and the cache reader accepts only a
    // file of exactly that many records.
    mesh.vnv.resize(vertex_count);

    if (request.read_cache && cache.read_neighbour_vector(mesh.vnv, params, 0, cache_name)) {
        outcome.records_from_cache = true;
        if (!cache.read_neighbour_vector(mesh.vnv, params, 0, cache_name)) {
            outcome.completed = false;
            return outcome;
        }
    } else {
        compute_vertex_records(view, params, 0, view.vertex_count(), mesh.vnv.data(), std::cout,
                               report_every(progress, Stage::VertexRecords, record_report_interval, vertex_count));
        paint_single_points(mesh.trimesh, mesh.vnv);
        if (request.write_cache)
            outcome.cache_written = cache.write_neighbour_vector(mesh.vnv, params, 0, cache_name);
    }

    if (request.keep_responses) {
        const size_t scales = static_cast<uint32_t>(params.num_scales);
        outcome.responses.reserve(vertex_count * scales);
        for (const VertexNeighbour& record : mesh.vnv)
            for (size_t k = 0; k < scales; ++k)
                outcome.responses.push_back(k < record.ScaleMap.size() ? record.ScaleMap[k] : 0.0f);
    }

    std::cout << "Suppression.." << std::endl;
    mesh.compute_scale_maxima(params);
    mesh.normalize_scale_maps(params);
    mesh.weight_scale_maps(params);
    inhibit_scales(view, params, mesh.bbox_diagonal, mesh.vnv,
                   report_every(progress, Stage::Inhibition, inhibition_report_interval, vertex_count));
    mesh.unite_scales(params);
    outcome.boundary_written =
        mesh.inhibit_boundary(params, request.boundary_file.empty() ? "" : params.output_prefix + request.boundary_file);
    const MeshColor diagnostic_colour(0, 255, 0);
    if (request.write_diagnostics)
        outcome.isolated_vertices_written =
            mesh.write_isolated_vertices(params.output_prefix, file_name, diagnostic_colour);
    mesh.non_maximum_suppression(params);
    if (request.write_diagnostics)
        outcome.salient_vertices_written =
            mesh.write_salient_vertices(params.output_prefix, file_name, diagnostic_colour);
    return outcome;
}
