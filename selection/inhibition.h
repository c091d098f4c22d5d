#pragma once

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "common/DetectionParams.h"
#include "common/parallel.h"
#include "mesh/MeshView.h"
#include "neighbourhood/VertexNeighbour.h"

namespace moraquin {

// What the votes read, taken from the records before the stage: every vertex's responses (its
// S responses side by side, S = params.num_scales, from responses[vertex * stride], zeros up to
// the stride, a multiple of 4), whether it is counted in the regions it lies in (processed) and
// whether it votes (active).
struct InhibitionInput {
    size_t scales = 0;
    size_t stride = 0;
    std::vector<float> responses;
    std::vector<uint8_t> processed;
    std::vector<uint8_t> active;
};

InhibitionInput inhibition_input(const DetectionParams& params, const VertexNeighbourVector& records);

// The same from `scales` responses per vertex side by side and the two flags, as another process
// hands them over; packed_responses gives an input's responses back in that form.
InhibitionInput inhibition_input(size_t scales, const float* responses, const uint8_t* processed, const uint8_t* active,
                                 size_t vertex_count);
std::vector<float> packed_responses(const InhibitionInput& input);

// The outcome of the votes of vertices [begin, end): their responses after the stage and the
// kept bits, S per vertex side by side. An inactive vertex's responses are 0 and its bits are not
// meant to be applied.
struct InhibitionRows {
    int32_t begin = 0;
    int32_t end = 0;
    std::vector<float> responses;
    std::vector<uint8_t> kept;
};

// The votes of vertices [begin, end) on params.threads workers. Each active vertex grows its
// region of radius bbox_diagonal x inhibition_radius_factor (strictly within, through vertices
// within it, the centre visited from the start) and counts its processed vertices; a response
// that is larger than more than inhibition_ratio of them is kept, scaled by the square of the
// share it beats, and every other response becomes 0. `finished` (when set) is told of every
// vertex in order on the calling thread. Any split of [0, n) into ranges gives the same rows.
// An exception from a worker or from `finished` stops the votes and is rethrown here.
InhibitionRows inhibit_range(const MeshView& view, const DetectionParams& params, float bbox_diagonal,
                             const InhibitionInput& input, int32_t begin, int32_t end,
                             const IndexObserver& finished = {});

// The same for several ranges [ranges[r].first, ranges[r].second) in one pass over their
// vertices, as a worker of another process takes its share of a mesh: the rows of every range,
// in the order given, each as inhibit_range gives it; `finished` is told of their vertices in
// that order.
std::vector<InhibitionRows> inhibit_ranges(const MeshView& view, const DetectionParams& params, float bbox_diagonal,
                                           const InhibitionInput& input,
                                           const std::vector<std::pair<int32_t, int32_t>>& ranges,
                                           const IndexObserver& finished = {});

// Writes the rows into the records: the responses of every vertex of the range, the
// saliency_vector bits of its active ones. On up to worker_count(threads) workers, each record
// written by one.
void apply_inhibition(const InhibitionRows& rows, const InhibitionInput& input, VertexNeighbourVector& records,
                      int threads = 1);

// The whole stage over every record, with its line on `console`: "Inibition..." and, once the
// votes are applied, "  time elapsed : <seconds> sec".
void inhibit_scales(const MeshView& view, const DetectionParams& params, float bbox_diagonal,
                    VertexNeighbourVector& records, std::ostream& console, const IndexObserver& finished = {});

}  // namespace moraquin
