/*
 * Sizes a record's three per-scale arrays to the scale count, zero or false throughout; other
 * fields keep their defaults.
 */
#include "neighbourhood/VertexNeighbour.h"

#include "common/DetectionParams.h"

namespace moraquin {

VertexNeighbour::VertexNeighbour(const DetectionParams& params)
    : ScaleMap(static_cast<uint32_t>(params.num_scales), 0.0f),
      is_local_maximum(static_cast<uint32_t>(params.num_scales), false),
      saliency_vector(static_cast<uint32_t>(params.num_scales), false)
{
}

}  // namespace moraquin
