#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace moraquin {

namespace viewer {

// The per-scale responses that a detection gives every vertex.
constexpr int kResponseScales = 6;

// Everything a result page and its JSON summary show. Plain data: the caller fills it from a
// detection (or from anything else shaped like one).
struct PageData {
    std::string mesh_name;          // file name shown in the title and the panel
    std::vector<float> points;      // 3 per vertex (x, y, z)
    std::vector<int32_t> faces;     // 3 per face, 0-based; empty for a point cloud
    std::vector<float> saliency;    // 1 per vertex, >= 0 and 0 for most vertices
    std::vector<float> responses;   // kResponseScales per vertex, or empty; they only colour the page
    std::vector<uint8_t> boundary;  // 1 per vertex, 1 inside the boundary zone; or empty
    std::vector<float> normals;     // 3 per vertex, or empty; only the JSON summary reports them
    std::vector<int32_t> salient;   // salient vertex indices in selection order, strongest first
    std::vector<std::pair<std::string, double>> parameters;  // the parameters used, name and value
    float bbox_diagonal = 0.0f;
    float epsilon = 0.0f;
    float resolution_mean = 0.0f;
    float resolution_median = 0.0f;
};

// Reads `data` and returns what makes it unfit for a page or a summary (array sizes that do not
// match the vertex count, an index out of range, a non-finite number, a repeated parameter name),
// or an empty string when there is nothing.
std::string page_data_problem(const PageData& data);

// The vertex count of `data` (a third of its point coordinates).
inline size_t vertex_count(const PageData& data)
{
    return data.points.size() / 3;
}

// The number of vertices of `data` inside the boundary zone.
size_t boundary_zone_count(const PageData& data);

}  // namespace viewer

}  // namespace moraquin
