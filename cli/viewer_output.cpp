/*
 * Copies a finished detection into a viewer::PageData and hands it to the viewer's JSON or page
 * writer. With MORAQUIN_WITH_VIEWER defined, both writers go through page_data, so the two outputs
 * show the same values. Without it, the same three functions are defined with no viewer code
 * behind them: availability is false and each writer fails with an error naming the path, so
 * callers need no conditional code.
 */
#include "cli/viewer_output.h"

#include <cstdio>
#include <cstdlib>

#include "common/parameter_defaults.h"

#ifdef MORAQUIN_WITH_VIEWER
#include "viewer/summary_json.h"
#include "viewer/viewer_page.h"

namespace {

// The shortest decimal that reads back as `value`, as a double: 0.003f shows as 0.003, not as
// the double nearest to the float, 0.003000000026.
double shortest(float value)
{
    char text[32];
    // Six digits come first because a decimal that short survives the trip through float; nine,
    // used after the loop, are enough for every float. For 0.003f the first try prints "0.003",
    // which reads back as the same float.
    for (int digits = 6; digits < 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        // The comparison is made in float but the text is parsed again as double, which drops the
        // float's rounding error. NaN equals nothing, so it falls through to the nine-digit form.
        if (std::strtof(text, nullptr) == value)
            return std::strtod(text, nullptr);
    }
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return std::strtod(text, nullptr);
}

// The parameters in the order and under the names of parameter_defaults.
std::vector<std::pair<std::string, double>> parameters_of(const DetectionParams& params)
{
    // Paired with parameter_defaults by position alone: a change of order there must be made here
    // as well, or values appear under the wrong names. The two integers convert to double exactly.
    const double values[parameter_count] = {shortest(params.epsilon_factor),
                                            shortest(params.inhibition_ratio),
                                            shortest(params.inhibition_radius_factor),
                                            static_cast<double>(params.max_salient_vertices),
                                            shortest(params.nms_ratio),
                                            shortest(params.nms_radius_factor),
                                            static_cast<double>(params.boundary_radius_factor)};
    std::vector<std::pair<std::string, double>> parameters;
    for (size_t i = 0; i < parameter_count; ++i)
        parameters.emplace_back(parameter_defaults[i].name, values[i]);
    return parameters;
}

viewer::PageData page_data(const MyMesh& mesh, const DetectionParams& params, const std::vector<float>& responses,
                           const std::string& mesh_name)
{
    viewer::PageData data;
    data.mesh_name = mesh_name;
    for (const VertexNeighbour& record : mesh.vnv) {
        // Points and normals are flat, three values per record, so vertex v starts at 3 * v;
        // saliency has one entry per record in the same order.
        data.points.insert(data.points.end(), record.seed.point, record.seed.point + 3);
        data.normals.insert(data.normals.end(), record.seed.normals, record.seed.normals + 3);
        data.saliency.push_back(record.United_scalevalue);
    }
    for (size_t f = 0; f < mesh.trimesh.n_faces(); ++f) {
        // Takes the first three corners of each face, so face f starts at 3 * f in the flat list.
        const auto corners = mesh.face_vertex_indices(static_cast<int32_t>(f)).second;
        data.faces.insert(data.faces.end(), corners.begin(), corners.begin() + 3);
    }
    // Responses are passed on only when the run used as many scales as the viewer expects;
    // otherwise the field stays as PageData constructs it.
    if (params.num_scales == viewer::kResponseScales)
        data.responses = responses;
    data.boundary = mesh.boundary_zone();
    data.salient = mesh.salient_order();
    data.parameters = parameters_of(params);
    data.bbox_diagonal = mesh.bbox_diagonal;
    data.epsilon = mesh.epsilon;
    data.resolution_mean = mesh.resolution_average;
    data.resolution_median = mesh.resolution_median;
    return data;
}

}  // namespace

bool viewer_pages_available()
{
    // Even in this build the viewer itself gives the answer.
    return viewer::viewer_available();
}

bool write_result_json(const MyMesh& mesh, const DetectionParams& params, const std::vector<float>& responses,
                       const std::string& mesh_name, const std::string& path, std::string& error)
{
    // The page data is gathered anew on each call, here and in write_result_page; nothing is kept
    // between them.
    return viewer::write_summary_json(page_data(mesh, params, responses, mesh_name), path, error);
}

bool write_result_page(const MyMesh& mesh, const DetectionParams& params, const std::vector<float>& responses,
                       const std::string& mesh_name, const std::string& path, std::string& error)
{
    return viewer::write_viewer_page(page_data(mesh, params, responses, mesh_name), path, error);
}

#else

namespace {

const char* const not_built =
    "this moraquin was built without the viewer (nlohmann-json or zlib was missing when it was built)";

}  // namespace

bool viewer_pages_available()
{
    return false;
}

// Keeps the signature of the full build; only the path is used, for the message, and no file is
// opened.
bool write_result_json(const MyMesh&, const DetectionParams&, const std::vector<float>&, const std::string&,
                       const std::string& path, std::string& error)
{
    error = "moraquin: cannot write '" + path + "': " + not_built;
    return false;
}

bool write_result_page(const MyMesh&, const DetectionParams&, const std::vector<float>&, const std::string&,
                       const std::string& path, std::string& error)
{
    error = "moraquin: cannot write '" + path + "': " + not_built;
    return false;
}

#endif
