#include "pipeline/detect.h"

#include <iostream>
#include <stdexcept>
#include <streambuf>

#include "common/parameter_defaults.h"
#include "pipeline/MyMesh.h"
#include "pipeline/parameter_vector.h"

namespace {

// std::cout and std::cerr into nothing for its lifetime.
class SilencedConsole {
public:
    SilencedConsole() : out_(std::cout.rdbuf(&sink_)), err_(std::cerr.rdbuf(&sink_)) {}
    ~SilencedConsole()
    {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }
    SilencedConsole(const SilencedConsole&) = delete;
    SilencedConsole& operator=(const SilencedConsole&) = delete;

private:
    class Sink : public std::streambuf {
    protected:
        int_type overflow(int_type character) override { return traits_type::not_eof(character); }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    };
    Sink sink_;
    std::streambuf* out_;
    std::streambuf* err_;
};

}  // namespace

namespace moraquin {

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

Result detect(const std::string& mesh_path, const Options& options)
{
    // The seven values as a parameter vector gives them, so that they are checked and stored the
    // way every front end stores them.
    DetectionParams params;
    const double values[parameter_count] = {options.epsilon_factor,
                                            options.inhibition_ratio,
                                            options.inhibition_radius_factor,
                                            static_cast<double>(options.max_salient),
                                            options.suppression_ratio,
                                            options.suppression_radius_factor,
                                            static_cast<double>(options.boundary_radius_factor)};
    std::string error;
    if (!apply_parameter_vector(params, values, parameter_count, error))
        throw std::invalid_argument(error);
    if (const std::string problem = meaningless_parameter(params); !problem.empty())
        throw std::invalid_argument(problem);
    params.threads = options.threads;

    MyMesh mesh;
    DetectionOutcome outcome;
    {
        const SilencedConsole silenced;
        std::string reason;
        if (!mesh.load_from_file(mesh_path, params, &reason))
            throw std::runtime_error("cannot read mesh '" + mesh_path + "': " + reason);
        DetectionRequest request;
        request.read_cache = false;
        request.boundary_file.clear();
        request.keep_responses = true;
        outcome = mesh.detect_salient_vertices(params, mesh_path, request);
    }

    Result result;
    for (const VertexNeighbour& record : mesh.vnv) {
        result.points.insert(result.points.end(), record.seed.point, record.seed.point + 3);
        result.normals.insert(result.normals.end(), record.seed.normals, record.seed.normals + 3);
        result.saliency.push_back(record.United_scalevalue);
        result.salient.push_back(record.is_salientvertex ? 1 : 0);
    }
    for (size_t f = 0; f < mesh.trimesh.n_faces(); ++f) {
        const auto corners = mesh.face_vertex_indices(static_cast<int32_t>(f)).second;
        result.faces.insert(result.faces.end(), corners.begin(), corners.begin() + 3);
    }
    result.boundary = mesh.boundary_zone();
    result.responses = std::move(outcome.responses);
    result.salient_order = mesh.salient_order();
    result.bbox_diagonal = mesh.bbox_diagonal;
    result.epsilon = mesh.epsilon;
    result.resolution_mean = mesh.resolution_average;
    result.resolution_median = mesh.resolution_median;
    return result;
}

}  // namespace moraquin
