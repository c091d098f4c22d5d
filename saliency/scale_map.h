#pragma once

#include <vector>

#include "neighbourhood/VertexNeighbour.h"
#include "pipeline/DetectionParams.h"
#include "saliency/ring_gathering.h"

// The responses of one vertex from its filters' sums (sums[m] for filter m of params'
// filter table): for each filter paired with the first filter of twice its ring count, the
// difference of the two weighted means projected on the seed's normal, into record.ScaleMap, as
// long as the per-scale arrays have room. A filter whose weight sum did not grow beyond the
// seed's own weight gives a zero response.
void scale_map_responses(const std::vector<FilterSums>& sums, const DetectionParams& params, VertexNeighbour& record);
