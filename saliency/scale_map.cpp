#include "saliency/scale_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/fast_paths.h"
#include "saliency/gaussian_weights.h"

#ifdef MORAQUIN_SSE2
#include <emmintrin.h>
#endif

namespace moraquin {

namespace {

constexpr float missing_component = -9999.0f;

float coordinate(const FilterSums& sums, int axis)
{
    return axis == 0 ? sums.x : axis == 1 ? sums.y : sums.z;
}

// Adds entries [begin, end) to the sums of `Active` filters, each with its own weights: the
// filters' additions interleave, each filter's own stay in list order.
template <int Active>
void add_entries(FilterSums* sums, const float* const* weights, const ScaleMapScratch& scratch, size_t begin,
                 size_t end)
{
    const float* positions = scratch.positions.data();
    // The sums and rows are held in locals, which nothing else can write to, so they stay in
    // registers through the loop.
    FilterSums local[Active];
    const float* rows[Active];
    for (int f = 0; f < Active; ++f) {
        local[f] = sums[f];
        rows[f] = weights[f];
    }
    for (size_t e = begin; e < end; ++e) {
        const float xe = positions[4 * e], ye = positions[4 * e + 1], ze = positions[4 * e + 2];
        for (int f = 0; f < Active; ++f) {
            const float weight = rows[f][e];
            local[f].x += weight * xe;
            local[f].y += weight * ye;
            local[f].z += weight * ze;
            local[f].weight += weight;
        }
    }
    for (int f = 0; f < Active; ++f)
        sums[f] = local[f];
}

// The sums of filters [begin, end), each with its own weights: filter m takes the first
// prefix_end[m] entries. Four filters are summed in one pass over the entries; once the first of
// them has all its entries the pass goes on with the other three, and so on.
void summed_filter_rows(const std::vector<FilterSpec>& filters, size_t begin, size_t end, ScaleMapScratch& scratch)
{
    const std::vector<size_t>& prefix_end = scratch.prefix_end;
    std::vector<size_t>& row_start = scratch.row_start;
    // Rows start at multiples of 8, so the vector form may fill a row up to the next multiple.
    const bool padded = gaussian_weights_vectorised();
    auto row_length = [&](size_t m) { return padded ? (prefix_end[m] + 7) / 8 * 8 : prefix_end[m]; };
    row_start.assign(filters.size() + 1, 0);
    for (size_t m = begin; m < end; ++m)
        row_start[m + 1] = row_start[m] + row_length(m);
    // Grown, never shrunk: the side-by-side sums keep their rows in the same storage, and a
    // vector grown again writes zeros over all it regains.
    if (scratch.weights.size() < row_start[end])
        scratch.weights.resize(row_start[end]);
    for (size_t m = begin; m < end; ++m) {
        const float radius = filters[m].radius;
        gaussian_weights(scratch.squared.data(), (radius * radius) * 0.5f, scratch.weights.data() + row_start[m],
                         row_length(m));
    }

    for (size_t group = begin; group < end; group += 4) {
        const size_t group_size = end - group < 4 ? end - group : 4;
        size_t first_entry = 0;
        for (size_t first = 0; first < group_size; ++first) {
            const size_t m = group + first;
            const float* weights[4];
            for (size_t f = 0; f < group_size - first; ++f)
                weights[f] = scratch.weights.data() + row_start[m + f];
            FilterSums* sums = scratch.sums.data() + m;
            const size_t last_entry = prefix_end[m];
            switch (group_size - first) {
                case 4:
                    add_entries<4>(sums, weights, scratch, first_entry, last_entry);
                    break;
                case 3:
                    add_entries<3>(sums, weights, scratch, first_entry, last_entry);
                    break;
                case 2:
                    add_entries<2>(sums, weights, scratch, first_entry, last_entry);
                    break;
                default:
                    add_entries<1>(sums, weights, scratch, first_entry, last_entry);
                    break;
            }
            first_entry = last_entry > first_entry ? last_entry : first_entry;
        }
    }
}

// The sums of every filter. The eight filters with the longest prefixes (the last eight) are
// summed side by side where the vector form runs; the others, whose prefixes are short, and all
// of them elsewhere, filter by filter.
void ring_filter_sums(const std::vector<FilterSpec>& filters, const float* seed_point, ScaleMapScratch& scratch)
{
    const size_t filter_count = filters.size();
    scratch.sums.assign(filter_count, {seed_point[0], seed_point[1], seed_point[2], 1.0f});
    const size_t side_by_side = filter_count < 8 ? filter_count : 8;
    const size_t first_side_by_side = filter_count - side_by_side;
    float denominators[8];
    for (size_t l = 0; l < side_by_side; ++l) {
        const float radius = filters[first_side_by_side + l].radius;
        denominators[l] = (radius * radius) * 0.5f;
    }
    const float start[4] = {seed_point[0], seed_point[1], seed_point[2], 1.0f};
    float lane_sums[8][4];
    if (side_by_side > 0 && gaussian_filter_sums(scratch.squared.data(), scratch.positions.data(), denominators,
                                                 scratch.prefix_end.data() + first_side_by_side, side_by_side, start,
                                                 lane_sums, scratch.weights)) {
        for (size_t l = 0; l < side_by_side; ++l)
            scratch.sums[first_side_by_side + l] = {lane_sums[l][0], lane_sums[l][1], lane_sums[l][2], lane_sums[l][3]};
        summed_filter_rows(filters, 0, first_side_by_side, scratch);
        return;
    }
    summed_filter_rows(filters, 0, filter_count, scratch);
}

}  // namespace

void compute_scale_map(const MeshView& view, const RingNeighbourhood& rings, const DetectionParams& params,
                       VertexNeighbour& record)
{
    ScaleMapScratch scratch;
    compute_scale_map(view, rings, params, record, scratch);
}

void compute_scale_map(const MeshView& view, const RingNeighbourhood& rings, const DetectionParams& params,
                       VertexNeighbour& record, ScaleMapScratch& scratch)
{
    compute_scale_map(view, rings, rings.itervec.data(), rings.itervec.size(), params, record, scratch);
}

void compute_scale_map(const MeshView& view, const RingNeighbourhood& rings, const RingEntry* entries, size_t count,
                       const DetectionParams& params, VertexNeighbour& record, ScaleMapScratch& scratch)
{
    const std::vector<FilterSpec>& filters = params.filter_table;
    const size_t filter_count = filters.size();
    const float* seed_point = record.seed.point;

    // Each entry of the range of current filter k counts in every filter from k upward, and the
    // ranges follow one another in the list from its start: filter m therefore sums the list's
    // first prefix_end[m] entries, in list order. A filter that never became current has an
    // empty range.
    std::vector<size_t>& prefix_end = scratch.prefix_end;
    prefix_end.assign(filter_count, 0);
    if (count > 0) {
        // The gathering only appends, so range ends grow with the filter; a prefix is kept
        // within the list and never shorter than the one before whatever the ranges say.
        size_t prefix = 0;
        for (size_t m = static_cast<size_t>(rings.first_filter); m < filter_count; ++m) {
            if (rings.has_range[m] && rings.pos_stop[m] >= 0) {
                const size_t end = std::min(static_cast<size_t>(rings.pos_stop[m]) + 1, count);
                prefix = std::max(prefix, end);
            }
            prefix_end[m] = prefix;
        }
    }
    const size_t entry_count = filter_count == 0 ? 0 : prefix_end[filter_count - 1];
    // Zeros up to the next multiple of 8, which the weights eight at a time may read.
    scratch.squared.resize((entry_count + 7) / 8 * 8);
    std::fill(scratch.squared.begin() + static_cast<std::ptrdiff_t>(entry_count), scratch.squared.end(), 0.0f);
    scratch.positions.resize(4 * entry_count);
    float* positions = scratch.positions.data();
#ifdef MORAQUIN_SSE2
    const __m128 coordinates = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 one = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
#endif
    for (size_t position = 0; position < entry_count; ++position) {
        const RingEntry& entry = entries[position];
        scratch.squared[position] = entry.distance * entry.distance;
        const float* q = view.point(entry.vertex);
#ifdef MORAQUIN_SSE2
        // Read as four floats (the view has one to spare after the last position) and stored with
        // the fourth replaced by the 1, in one store.
        _mm_storeu_ps(positions + 4 * position, _mm_or_ps(_mm_and_ps(_mm_loadu_ps(q), coordinates), one));
#else
        positions[4 * position] = q[0];
        positions[4 * position + 1] = q[1];
        positions[4 * position + 2] = q[2];
        positions[4 * position + 3] = 1.0f;
#endif
    }

    // Per filter: the weighted coordinate sums of the three axes and the weight sum, which is
    // the same for every axis. The seed enters every filter with weight 1.
    ring_filter_sums(filters, seed_point, scratch);
    scale_map_responses(scratch.sums, params, record);
}

void scale_map_responses(const std::vector<FilterSums>& sums, const DetectionParams& params, VertexNeighbour& record)
{
    const std::vector<FilterSpec>& filters = params.filter_table;
    const size_t filter_count = filters.size();
    const float* normal = record.seed.normals;
    // Difference of Gaussians of each filter and the first filter with twice its ring count,
    // projected on the normal.
    int32_t counter = 0;
    for (size_t l = 0; l < filter_count; ++l) {
        size_t partner = l;
        while (partner < filter_count && filters[partner].rings != 2 * filters[l].rings)
            ++partner;
        if (partner < filter_count) {
            float dog[3];
            for (int axis = 0; axis < 3; ++axis) {
                if (sums[l].weight > 1.0f && sums[partner].weight > 1.0f)
                    dog[axis] = coordinate(sums[l], axis) / sums[l].weight -
                                coordinate(sums[partner], axis) / sums[partner].weight;
                else
                    dog[axis] = missing_component;
            }
            float response = 0.0f;
            if (dog[0] > missing_component && dog[1] > missing_component && dog[2] > missing_component)
                response = std::fabs((dog[1] * normal[1] + dog[0] * normal[0]) + dog[2] * normal[2]);
            // Only other scale sets can pair a filter beyond the per-scale arrays.
            if (l < static_cast<size_t>(params.num_scales) && l < record.ScaleMap.size())
                record.ScaleMap[l] = response;
            ++counter;
        }
        if (counter == params.num_scales)
            break;
    }
}

}  // namespace moraquin
