#pragma once

#include <cstddef>
#include <vector>

#include "common/DetectionParams.h"
#include "mesh/MeshView.h"
#include "neighbourhood/VertexNeighbour.h"
#include "saliency/ring_gathering.h"

namespace moraquin {

// Weighted coordinate sums and weight sum of one ring filter.
struct FilterSums {
    float x, y, z, weight;
};

// Scratch storage of the ring filters, reused from one seed to the next: the entries' squared
// distances, their positions (x, y, z and a 1, four floats an entry), every filter's weights
// (filter m's from row_start[m]) and the filters' sums.
struct ScaleMapScratch {
    std::vector<float> squared, positions;
    std::vector<size_t> prefix_end;
    std::vector<size_t> row_start;
    std::vector<float> weights;
    std::vector<FilterSums> sums;
};

// The responses of the seed of `rings` into record.ScaleMap: per filter the Gaussian-weighted
// mean of the seed (weight 1) and the entries of the ranges up to its own, then for each filter
// paired with the first filter of twice its ring count the difference of the two means
// projected on record.seed.normals. Reads record.seed.point as the seed's position.
void compute_scale_map(const MeshView& view, const RingNeighbourhood& rings, const DetectionParams& params,
                       VertexNeighbour& record, ScaleMapScratch& scratch);

// The same from the `count` entries at `entries` in place of rings.itervec (the list a
// gathering left in its workspace), with the ranges of `rings`.
void compute_scale_map(const MeshView& view, const RingNeighbourhood& rings, const RingEntry* entries, size_t count,
                       const DetectionParams& params, VertexNeighbour& record, ScaleMapScratch& scratch);

// The same with storage of its own.
void compute_scale_map(const MeshView& view, const RingNeighbourhood& rings, const DetectionParams& params,
                       VertexNeighbour& record);

// The responses from the filters' sums (sums[m] for filter m of params' filter table), into
// record.ScaleMap as long as the per-scale arrays have room. A filter whose weight sum did not
// grow beyond the seed's own weight gives a zero response.
void scale_map_responses(const std::vector<FilterSums>& sums, const DetectionParams& params, VertexNeighbour& record);

}  // namespace moraquin
