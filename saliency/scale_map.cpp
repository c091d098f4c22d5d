#include "saliency/scale_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "saliency/gaussian_weights.h"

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
    const float* x = scratch.x.data();
    const float* y = scratch.y.data();
    const float* z = scratch.z.data();
    // The sums and rows are held in locals, which nothing else can write to, so they stay in
    // registers through the loop.
    FilterSums local[Active];
    const float* rows[Active];
    for (int f = 0; f < Active; ++f) {
        local[f] = sums[f];
        rows[f] = weights[f];
    }
    for (size_t e = begin; e < end; ++e) {
        const float xe = x[e], ye = y[e], ze = z[e];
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

// The sums of every filter: filter m takes the first prefix_end[m] entries. Four filters are
// summed in one pass over the entries; once the first of them has all its entries the pass goes
// on with the other three, and so on.
void ring_filter_sums(const std::vector<FilterSpec>& filters, const float* seed_point, ScaleMapScratch& scratch)
{
    const size_t filter_count = filters.size();
    const std::vector<size_t>& prefix_end = scratch.prefix_end;
    std::vector<size_t>& row_start = scratch.row_start;
    row_start.resize(filter_count + 1);
    row_start[0] = 0;
    for (size_t m = 0; m < filter_count; ++m)
        row_start[m + 1] = row_start[m] + prefix_end[m];
    scratch.weights.resize(row_start[filter_count]);
    for (size_t m = 0; m < filter_count; ++m) {
        const float radius = filters[m].radius;
        gaussian_weights(scratch.squared.data(), (radius * radius) * 0.5f, scratch.weights.data() + row_start[m],
                         prefix_end[m]);
    }

    scratch.sums.assign(filter_count, {seed_point[0], seed_point[1], seed_point[2], 1.0f});
    for (size_t group = 0; group < filter_count; group += 4) {
        const size_t group_size = filter_count - group < 4 ? filter_count - group : 4;
        size_t begin = 0;
        for (size_t first = 0; first < group_size; ++first) {
            const size_t m = group + first;
            const float* weights[4];
            for (size_t f = 0; f < group_size - first; ++f)
                weights[f] = scratch.weights.data() + row_start[m + f];
            FilterSums* sums = scratch.sums.data() + m;
            const size_t end = prefix_end[m];
            switch (group_size - first) {
                case 4:
                    add_entries<4>(sums, weights, scratch, begin, end);
                    break;
                case 3:
                    add_entries<3>(sums, weights, scratch, begin, end);
                    break;
                case 2:
                    add_entries<2>(sums, weights, scratch, begin, end);
                    break;
                default:
                    add_entries<1>(sums, weights, scratch, begin, end);
                    break;
            }
            begin = end > begin ? end : begin;
        }
    }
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
    const std::vector<FilterSpec>& filters = params.filter_table;
    const size_t filter_count = filters.size();
    const float* seed_point = record.seed.point;

    // Each entry of the range of current filter k counts in every filter from k upward, and the
    // ranges follow one another in the list from its start: filter m therefore sums the list's
    // first prefix_end[m] entries, in list order. A filter that never became current has an
    // empty range.
    std::vector<size_t>& prefix_end = scratch.prefix_end;
    prefix_end.assign(filter_count, 0);
    if (!rings.itervec.empty()) {
        // The gathering only appends, so range ends grow with the filter; a prefix is kept
        // within the list and never shorter than the one before whatever the ranges say.
        size_t prefix = 0;
        for (size_t m = static_cast<size_t>(rings.first_filter); m < filter_count; ++m) {
            if (rings.has_range[m] && rings.pos_stop[m] >= 0) {
                const size_t end = std::min(static_cast<size_t>(rings.pos_stop[m]) + 1, rings.itervec.size());
                prefix = std::max(prefix, end);
            }
            prefix_end[m] = prefix;
        }
    }
    const size_t entry_count = filter_count == 0 ? 0 : prefix_end[filter_count - 1];
    scratch.squared.resize(entry_count);
    scratch.x.resize(entry_count);
    scratch.y.resize(entry_count);
    scratch.z.resize(entry_count);
    for (size_t position = 0; position < entry_count; ++position) {
        const RingEntry& entry = rings.itervec[position];
        scratch.squared[position] = entry.distance * entry.distance;
        const float* q = view.point(entry.vertex);
        scratch.x[position] = q[0];
        scratch.y[position] = q[1];
        scratch.z[position] = q[2];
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
