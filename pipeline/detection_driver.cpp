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

void detect_salient_vertices(MyMesh& mesh, DetectionParams& params, const std::string& file_name,
                             bool write_diagnostics, bool write_cache, const ProgressCallback& progress)
{
    VertexNeighbourFile cache;
    const std::string cache_name = file_name + "_partial_results";
    const MeshView& view = mesh.view();
    const size_t vertex_count = static_cast<size_t>(view.vertex_count());
    // One record per vertex: the loader sizes the vector so, and the cache reader accepts only a
    // file of exactly that many records.
    mesh.vnv.resize(vertex_count);

    if (cache.read_neighbour_vector(mesh.vnv, params, 0, cache_name)) {
        if (!cache.read_neighbour_vector(mesh.vnv, params, 0, cache_name))
            return;
    } else {
        compute_vertex_records(view, params, 0, view.vertex_count(), mesh.vnv.data(), std::cout,
                               report_every(progress, Stage::VertexRecords, record_report_interval, vertex_count));
        paint_single_points(mesh.trimesh, mesh.vnv);
        if (write_cache)
            cache.write_neighbour_vector(mesh.vnv, params, 0, cache_name);
    }

    std::cout << "Suppression.." << std::endl;
    mesh.compute_scale_maxima(params);
    mesh.normalize_scale_maps(params);
    mesh.weight_scale_maps(params);
    inhibit_scales(view, params, mesh.bbox_diagonal, mesh.vnv,
                   report_every(progress, Stage::Inhibition, inhibition_report_interval, vertex_count));
    mesh.unite_scales(params);
    mesh.inhibit_boundary(params);
    const MeshColor diagnostic_colour(0, 255, 0);
    if (write_diagnostics)
        mesh.write_isolated_vertices(params.output_prefix, file_name, diagnostic_colour);
    mesh.non_maximum_suppression(params);
    if (write_diagnostics)
        mesh.write_salient_vertices(params.output_prefix, file_name, diagnostic_colour);
}
