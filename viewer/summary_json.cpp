/*
 * Builds the JSON summary as text in memory, then hands it to write_output_file.
 * write_summary_json goes through summary_json_text, which runs page_data_problem before summary()
 * indexes any array, so that order must stay. ordered_json keeps insertion order, so the order of
 * the initialisers is the order of the keys in the output.
 */
#include "viewer/summary_json.h"

#include <nlohmann/json.hpp>

#include "viewer/output_file.h"
#include "viewer/page_encoding.h"

namespace moraquin {

namespace viewer {

namespace {

using Json = nlohmann::ordered_json;

Json exact_triple(const std::vector<float>& values, size_t vertex)
{
    return {exact_float(values[3 * vertex]), exact_float(values[3 * vertex + 1]), exact_float(values[3 * vertex + 2])};
}

Json summary(const PageData& data)
{
    const size_t vertices = vertex_count(data);
    const size_t in_zone = boundary_zone_count(data);
    // Starting from an explicit object makes an empty parameter list print as {} rather than null;
    // the array below does the same for [].
    Json parameters = Json::object();
    for (const auto& [name, value] : data.parameters)
        parameters[name] = value;

    Json salient = Json::array();
    for (size_t rank = 0; rank < data.salient.size(); ++rank) {
        const auto vertex = static_cast<size_t>(data.salient[rank]);
        // Ranks count from 1 while vertex indices stay 0-based.
        Json entry = {{"rank", rank + 1},
                      {"index", vertex},
                      {"saliency", exact_float(data.saliency[vertex])},
                      {"position", exact_triple(data.points, vertex)}};
        if (!data.normals.empty())
            entry["normal"] = exact_triple(data.normals, vertex);
        salient.push_back(std::move(entry));
    }

    // With no vertices the share is set to 0, since 0/0 would be NaN, which JSON cannot express.
    return {
        {"mesh", data.mesh_name},
        {"vertices", vertices},
        {"faces", data.faces.size() / 3},
        {"bbox_diagonal", exact_float(data.bbox_diagonal)},
        {"epsilon", exact_float(data.epsilon)},
        {"resolution", {{"mean", exact_float(data.resolution_mean)}, {"median", exact_float(data.resolution_median)}}},
        {"parameters", std::move(parameters)},
        {"boundary_zone",
         {{"vertices", in_zone},
          {"share", vertices == 0 ? 0.0 : static_cast<double>(in_zone) / static_cast<double>(vertices)}}},
        {"salient", std::move(salient)}};
}

}  // namespace

bool summary_json_text(const PageData& data, std::string& text, std::string& problem)
{
    problem = page_data_problem(data);
    if (!problem.empty())
        return false;
    // The replace handler turns invalid UTF-8, possible in a file name, into U+FFFD where the
    // default would throw.
    text = summary(data).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return true;
}

bool write_summary_json(const PageData& data, const std::string& path, std::string& error)
{
    std::string text;
    std::string problem;
    if (!summary_json_text(data, text, problem)) {
        // Inconsistent data is reported in the same form as a failed write, and the file at `path`
        // is not touched.
        error = cannot_write(path, problem);
        return false;
    }
    return write_output_file(path, text, error);
}

}  // namespace viewer

}  // namespace moraquin
