#pragma once

#include <cstdint>
#include <vector>

namespace moraquin {

class DetectionParams;

// The vertex's own attributes, copied from the mesh.
struct VertexSeed {
    float point[3] = {0.0f, 0.0f, 0.0f};
    float normals[3] = {0.0f, 0.0f, 0.0f};
    uint32_t color[3] = {0, 0, 0};
};

// The detector's working record for one mesh vertex; record i belongs to vertex i.
// A default-constructed record has empty per-scale arrays and is a placeholder only.
struct VertexNeighbour {
    VertexNeighbour() = default;
    // num_scales zero responses and num_scales false bits in each bit array.
    explicit VertexNeighbour(const DetectionParams& params);

    VertexSeed seed;
    std::vector<float> ScaleMap;
    std::vector<bool> is_local_maximum;
    std::vector<bool> saliency_vector;
    float United_scalevalue = 0.0f;
    bool is_singlepoint = false;
    bool is_processed = false;
    bool is_salientvertex = false;
    bool is_boundary_inhibited = false;
};

using VertexNeighbourVector = std::vector<VertexNeighbour>;

// Whether the record takes part in selection: a processed vertex that is not a single point.
inline bool is_active(const VertexNeighbour& record)
{
    return !record.is_singlepoint && record.is_processed;
}

}  // namespace moraquin
