#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Flat copy of what the hot loops read: positions as a contiguous float array and every
// vertex's neighbours in vertex-vertex circulation order (from the outgoing halfedge, then
// next(opposite(h))), as a compressed adjacency table. An isolated vertex has no neighbours.
struct MeshTopology {
    std::vector<float> points;      // 3 floats per vertex
    std::vector<uint32_t> offsets;  // neighbours of v: [offsets[v], offsets[v + 1])
    std::vector<int32_t> neighbours;

    int32_t vertex_count() const { return static_cast<int32_t>(offsets.empty() ? 0 : offsets.size() - 1); }
    const int32_t* begin(int32_t v) const { return neighbours.data() + offsets[v]; }
    const int32_t* end(int32_t v) const { return neighbours.data() + offsets[v + 1]; }
    bool isolated(int32_t v) const { return offsets[v] == offsets[v + 1]; }
    const float* point(int32_t v) const { return points.data() + 3 * static_cast<size_t>(v); }
};

// Single-precision Euclidean distance, summed as (dx*dx + dy*dy) + dz*dz.
inline float point_distance(const float* a, const float* b)
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}
