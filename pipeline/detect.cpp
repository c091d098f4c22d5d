/*
 * Runs a whole detection for a library caller, from options and a mesh path to a result that
 * stands on its own. The options are checked as a parameter vector, the mesh is loaded, a
 * Detection goes through its steps with the console output discarded, and its findings are copied
 * into flat arrays. Options that cannot be used leave as invalid_argument, a mesh that cannot be
 * read as runtime_error.
 */
#include <moraquin/detect.h>

#include <stdexcept>

#include "common/null_stream.h"
#include "common/parameter_defaults.h"
#include "mesh/mesh_loading.h"
#include "pipeline/detection.h"
#include "pipeline/parameter_vector.h"
#include "pipeline/result.h"

namespace moraquin {

// The defaults come from the shared table, so a change there reaches this constructor too. The two
// whole-number options are cast, which would cut off a fraction in the table.
Options::Options()
    : epsilon_factor(static_cast<float>(parameter_defaults[epsilon_factor_index].without_vector)),
      inhibition_ratio(static_cast<float>(parameter_defaults[inhibition_ratio_index].without_vector)),
      inhibition_radius_factor(static_cast<float>(parameter_defaults[inhibition_radius_factor_index].without_vector)),
      max_salient(static_cast<int32_t>(parameter_defaults[max_salient_vertices_index].without_vector)),
      suppression_ratio(static_cast<float>(parameter_defaults[nms_ratio_index].without_vector)),
      suppression_radius_factor(static_cast<float>(parameter_defaults[nms_radius_factor_index].without_vector)),
      boundary_radius_factor(static_cast<int32_t>(parameter_defaults[boundary_radius_factor_index].without_vector))
{
}

Options options_of(const DetectionParams& params)
{
    Options options;
    options.epsilon_factor = params.epsilon_factor;
    options.inhibition_ratio = params.inhibition_ratio;
    options.inhibition_radius_factor = params.inhibition_radius_factor;
    options.max_salient = params.max_salient_vertices;
    options.suppression_ratio = params.nms_ratio;
    options.suppression_radius_factor = params.nms_radius_factor;
    options.boundary_radius_factor = params.boundary_radius_factor;
    options.threads = params.threads;
    return options;
}

std::vector<double> parameter_values(const Options& options)
{
    // The values carry no names, so their order must be the one apply_parameter_vector expects.
    // Floats widen to double exactly and lose nothing on the way.
    return {options.epsilon_factor,
            options.inhibition_ratio,
            options.inhibition_radius_factor,
            static_cast<double>(options.max_salient),
            options.suppression_ratio,
            options.suppression_radius_factor,
            static_cast<double>(options.boundary_radius_factor)};
}

bool apply_options(const Options& options, DetectionParams& params, std::string& error)
{
    // The seven values as a parameter vector gives them, so that they are checked and stored the
    // way every front end stores them.
    const std::vector<double> values = parameter_values(options);
    if (!apply_parameter_vector(params, values.data(), values.size(), error))
        return false;
    // This check reads the values after they have been stored, so on failure `params` may already
    // be changed and the caller should drop it, as detect does.
    error = meaningless_parameter(params);
    if (!error.empty())
        return false;
    // The thread count is no part of the parameter vector and needs its own check.
    if (options.threads < 0) {
        error = "threads must be 0 (every core) or more";
        return false;
    }
    params.threads = options.threads;
    return true;
}

Result result_of(const Detection& detection)
{
    Result result;
    const VertexNeighbourVector& records = detection.records();
    const size_t count = records.size();
    // Three entries per vertex: the y coordinate of vertex 2 is at index 3 * 2 + 1 = 7.
    result.points.resize(3 * count);
    result.normals.resize(3 * count);
    result.colours.resize(3 * count);
    result.saliency.resize(count);
    result.salient.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const VertexNeighbour& record = records[i];
        for (size_t axis = 0; axis < 3; ++axis) {
            result.points[3 * i + axis] = record.seed.point[axis];
            result.normals[3 * i + axis] = record.seed.normals[axis];
            // The record's colour is used because detection.colours() also holds what the steps
            // have painted.
            result.colours[3 * i + axis] = static_cast<uint8_t>(record.seed.color[axis]);
        }
        result.saliency[i] = record.United_scalevalue;
        result.salient[i] = record.is_salientvertex ? 1 : 0;
    }
    result.faces = triangle_corners(detection.mesh().trimesh);
    result.boundary = detection.boundary_zone();
    // These are the responses as they were before the selection, while `saliency` above is the
    // united value after it.
    result.responses = detection.stage_responses();
    result.salient_order = detection.salient_order();
    const MeshMeasures& measures = detection.measures();
    result.bbox_diagonal = measures.bbox_diagonal;
    result.epsilon = measures.epsilon;
    result.resolution_mean = measures.resolution_average;
    result.resolution_median = measures.resolution_median;
    result.settings = options_of(detection.params());
    result.notes = detection.notes();
    return result;
}

Result detect(const std::string& mesh_path, const Options& options)
{
    DetectionParams params;
    std::string error;
    if (!apply_options(options, params, error))
        throw std::invalid_argument(error);
    std::string reason;
    const std::shared_ptr<LoadedMesh> mesh = load_mesh_file(mesh_path, reason, options.weld, params.threads);
    if (!mesh)
        throw std::runtime_error("cannot read mesh '" + mesh_path + "': " + reason);
    NullStream console;
    // `params` is moved from here on, and the mesh has to stay alive until result_of has copied
    // from the detection.
    Detection detection(*mesh, std::move(params), mesh_path, console);
    detection.measure();
    detection.compute_records();
    detection.select();
    detection.inhibit();
    detection.finish();
    return result_of(detection);
}

}  // namespace moraquin
