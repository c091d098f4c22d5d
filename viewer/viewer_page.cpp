#include "viewer/viewer_page.h"

#include <nlohmann/json.hpp>

#include "viewer/output_file.h"
#include "viewer/page_encoding.h"
#include "viewer/viewer_assets.h"

namespace moraquin {

namespace viewer {

namespace {

using Json = nlohmann::ordered_json;

// One embedded array: its element type and count, whether it holds differences (see
// index_differences) rather than values, and its bytes deflated and in base64.
bool add_blob(Json& blobs, const char* name, const char* type, size_t length, const std::vector<uint8_t>& bytes,
              bool differences = false)
{
    std::vector<uint8_t> compressed;
    if (!deflate_bytes(bytes, compressed))
        return false;
    blobs[name] = {
        {"type", type}, {"length", length}, {"differences", differences}, {"data", base64_encode(compressed)}};
    return true;
}

bool page_data_json(const PageData& data, Json& page)
{
    page["name"] = data.mesh_name;
    page["vertices"] = vertex_count(data);
    page["faces"] = data.faces.size() / 3;
    page["bbox_diagonal"] = exact_float(data.bbox_diagonal);
    page["epsilon"] = exact_float(data.epsilon);
    page["resolution_mean"] = exact_float(data.resolution_mean);
    page["resolution_median"] = exact_float(data.resolution_median);
    page["parameters"] = Json::array();
    for (const auto& [name, value] : data.parameters)
        page["parameters"].push_back({name, value});

    const QuantisedResponses responses = quantise_responses(data.responses, kResponseScales);
    page["response_ranges"] = Json::array();
    if (!data.responses.empty())
        for (const auto& [low, high] : responses.ranges)
            page["response_ranges"].push_back({exact_float(low), exact_float(high)});

    Json& blobs = page["blobs"];
    return add_blob(blobs, "points", "float32", data.points.size(), little_endian_bytes(data.points)) &&
           add_blob(blobs, "faces", "int32", data.faces.size(), little_endian_bytes(index_differences(data.faces)),
                    true) &&
           add_blob(blobs, "saliency", "float32", data.saliency.size(), little_endian_bytes(data.saliency)) &&
           add_blob(blobs, "responses", "uint8", responses.levels.size(), responses.levels) &&
           add_blob(blobs, "boundary", "uint8", data.boundary.size(), data.boundary) &&
           add_blob(blobs, "salient", "int32", data.salient.size(), little_endian_bytes(data.salient));
}

std::string html_escaped(const std::string& text)
{
    std::string escaped;
    for (char character : text) {
        switch (character) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += character;
        }
    }
    return escaped;
}

// JSON text that cannot end its <script> element early: outside strings JSON has no '<', '>' or
// '&', and inside them the \u forms read back as the same characters.
std::string script_safe(const std::string& json_text)
{
    std::string safe;
    safe.reserve(json_text.size());
    for (char character : json_text) {
        switch (character) {
            case '<':
                safe += "\\u003c";
                break;
            case '>':
                safe += "\\u003e";
                break;
            case '&':
                safe += "\\u0026";
                break;
            default:
                safe += character;
        }
    }
    return safe;
}

// Replaces the one `marker` of `page` by `content`; false when the template lacks it.
bool fill(std::string& page, const std::string& marker, const std::string& content)
{
    const size_t at = page.find(marker);
    if (at == std::string::npos)
        return false;
    page.replace(at, marker.size(), content);
    return true;
}

}  // namespace

bool viewer_available()
{
    return assets::built();
}

bool write_viewer_page(const PageData& data, const std::string& path, std::string& error)
{
    if (!viewer_available()) {
        error = cannot_write(path, "this build has no viewer page assets (npm was missing when it was built)");
        return false;
    }
    const std::string problem = page_data_problem(data);
    if (!problem.empty()) {
        error = cannot_write(path, problem);
        return false;
    }
    Json page_json;
    if (!page_data_json(data, page_json)) {
        error = cannot_write(path, "out of memory while compressing the mesh");
        return false;
    }
    const std::string data_text = script_safe(page_json.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));

    // The markers stand in the template in the order title, data, script and are filled from the
    // last: marker text inside what was put in then lies after every marker still to be found.
    std::string page = assets::page_template();
    if (!fill(page, "@MORAQUIN_SCRIPT@", assets::page_script()) || !fill(page, "@MORAQUIN_DATA@", data_text) ||
        !fill(page, "@MORAQUIN_TITLE@", html_escaped(data.mesh_name))) {
        error = cannot_write(path, "the page template of this build is damaged");
        return false;
    }

    return write_output_file(path, page, error);
}

}  // namespace viewer

}  // namespace moraquin
