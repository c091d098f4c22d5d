/*
 * Checks a PageData before it is encoded or summarised, and counts its flagged boundary vertices.
 * The checks go from array sizes to indices, finite values and parameter names, and the first to
 * fail supplies the returned text. Code that indexes the arrays by vertex relies on an empty
 * result to stay in bounds.
 */
#include "viewer/page_data.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace moraquin {

namespace viewer {

namespace {

// An empty array passes, so the optional responses and normals need no guard at the call.
bool all_finite(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); });
}

bool indices_below(const std::vector<int32_t>& indices, size_t count)
{
    return std::all_of(indices.begin(), indices.end(),
                       [count](int32_t index) { return index >= 0 && static_cast<size_t>(index) < count; });
}

std::string per_vertex_size_problem(const char* name, size_t size, size_t per_vertex, size_t vertices)
{
    // With 4 vertices and 3 saliency values the text reads "the saliency holds 3 values, not 1 for
    // each of the 4 vertices".
    if (size == per_vertex * vertices)
        return {};
    return std::string(name) + " holds " + std::to_string(size) + " values, not " + std::to_string(per_vertex) +
           " for each of the " + std::to_string(vertices) + " vertices";
}

}  // namespace

std::string page_data_problem(const PageData& data)
{
    if (data.points.size() % 3 != 0)
        return "the point coordinates are not a multiple of 3";
    // Dividing by 3 rounds down, so the multiple-of-3 test has to come first: 10 coordinates would
    // otherwise pass as 3 vertices.
    const size_t vertices = vertex_count(data);
    // Saliency may not be left out: empty is accepted only when there are no vertices, unlike the
    // three optional arrays below.
    std::string problem = per_vertex_size_problem("the saliency", data.saliency.size(), 1, vertices);
    if (problem.empty() && !data.responses.empty())
        problem = per_vertex_size_problem("the responses", data.responses.size(), kResponseScales, vertices);
    if (problem.empty() && !data.boundary.empty())
        problem = per_vertex_size_problem("the boundary zone", data.boundary.size(), 1, vertices);
    if (problem.empty() && !data.normals.empty())
        problem = per_vertex_size_problem("the normals", data.normals.size(), 3, vertices);
    if (!problem.empty())
        return problem;

    if (data.faces.size() % 3 != 0)
        return "the face indices are not a multiple of 3";
    if (!indices_below(data.faces, vertices))
        return "a face refers to a vertex that does not exist";
    if (!indices_below(data.salient, vertices))
        return "a salient vertex index does not exist";

    if (!all_finite(data.points) || !all_finite(data.saliency) || !all_finite(data.responses) ||
        !all_finite(data.normals))
        return "a per-vertex value is not a finite number";
    for (float value : {data.bbox_diagonal, data.epsilon, data.resolution_mean, data.resolution_median})
        if (!std::isfinite(value))
            return "a mesh measure is not a finite number";

    // The JSON summary keys parameters by name, so a second value under the same name would
    // silently replace the first there.
    std::set<std::string> names;
    for (const auto& [name, value] : data.parameters) {
        if (!std::isfinite(value))
            return "parameter '" + name + "' is not a finite number";
        if (!names.insert(name).second)
            return "parameter '" + name + "' is given twice";
    }
    return {};
}

size_t boundary_zone_count(const PageData& data)
{
    return static_cast<size_t>(
        std::count_if(data.boundary.begin(), data.boundary.end(), [](uint8_t flag) { return flag != 0; }));
}

}  // namespace viewer

}  // namespace moraquin
