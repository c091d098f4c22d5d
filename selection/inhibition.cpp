#include "selection/inhibition.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common/fast_paths.h"
#include "common/parallel.h"
#include "mesh/MeshView.h"

#ifdef MORAQUIN_SSE2
#define MORAQUIN_SSE2_VOTES 1
#include <emmintrin.h>
#endif

namespace moraquin {

namespace {

// The responses of a vertex are held side by side, padded to a multiple of this.
constexpr size_t response_padding = 4;

// Centres voting in one walk: whether a vertex lies in each one's region is one bit of a byte.
constexpr int batch_lanes = 8;
using LaneBits = uint8_t;
// The lanes in vectors of four.
constexpr int lane_groups = batch_lanes / 4;

// What the walk of a batch knows of a vertex it has met, valid while `stamp` is the walk's
// generation: the centres it lies strictly within the radius of (`inside`), those whose regions
// it has joined (`member`) and those it has been expanded for (`expanded`). Four bytes, so that
// a vertex met costs one load.
struct Cell {
    uint8_t stamp;
    LaneBits inside;
    LaneBits member;
    LaneBits expanded;
};

// Storage of one worker's walks, reused from one batch to the next. Workspaces of different
// workers never share a cache line.
struct alignas(64) BatchWorkspace {
    // One cell per vertex and one for the rows' padding index (the vertex count), which the
    // walk counts as met and inside no region.
    std::vector<Cell> cells;
    uint8_t generation = 0;
    std::vector<int32_t> queue;
    std::vector<int32_t> members;

    // A new generation: every cell not met yet. The cells are cleared only once in 255 walks.
    void start(int32_t vertex_count)
    {
        const size_t size = static_cast<size_t>(vertex_count) + 1;
        if (cells.size() != size) {
            cells.assign(size, Cell{0, 0, 0, 0});
            generation = 0;
        }
        if (++generation == 0) {
            std::fill(cells.begin(), cells.end(), Cell{0, 0, 0, 0});
            generation = 1;
        }
        cells.back() = Cell{generation, 0, 0, 0};
        queue.clear();
        members.clear();
    }
};

// The centres of a batch, lane by lane: their positions, for the radius test of every vertex met,
// and their responses, for the votes. A lane that holds no voting centre is in no vertex's
// `inside`, so it never counts.
class BatchCentres {
public:
    BatchCentres(const MeshView& view, const InhibitionInput& input, const int32_t* centres, LaneBits voting,
                 float bound)
        : scales_(input.scales), voting_(voting)
    {
        alignas(16) float x[batch_lanes] = {};
        alignas(16) float y[batch_lanes] = {};
        alignas(16) float z[batch_lanes] = {};
        alignas(16) int32_t index[batch_lanes];
        own_.assign(scales_ * batch_lanes, 0.0f);
        for (int lane = 0; lane < batch_lanes; ++lane) {
            index[lane] = -1;
            if (!(voting & (1u << lane)))
                continue;
            const float* point = view.point(centres[lane]);
            x[lane] = point[0];
            y[lane] = point[1];
            z[lane] = point[2];
            index[lane] = centres[lane];
            vertex_[lane] = centres[lane];
            const float* own = input.responses.data() + static_cast<size_t>(centres[lane]) * input.stride;
            for (size_t k = 0; k < scales_; ++k)
                own_[k * batch_lanes + static_cast<size_t>(lane)] = own[k];
        }
#ifdef MORAQUIN_SSE2_VOTES
        for (int group = 0; group < lane_groups; ++group) {
            x_[group] = _mm_load_ps(x + 4 * group);
            y_[group] = _mm_load_ps(y + 4 * group);
            z_[group] = _mm_load_ps(z + 4 * group);
            index_[group] = _mm_load_si128(reinterpret_cast<const __m128i*>(index + 4 * group));
        }
        bound_ = _mm_set1_ps(bound);
#else
        std::copy(x, x + batch_lanes, x_);
        std::copy(y, y + batch_lanes, y_);
        std::copy(z, z + batch_lanes, z_);
        std::copy(index, index + batch_lanes, index_);
        bound_ = bound;
#endif
    }

    size_t scales() const
    {
        return scales_;
    }
    // The lanes that hold a voting centre, and the centre of such a lane.
    LaneBits voting() const
    {
        return voting_;
    }
    int32_t vertex(int lane) const
    {
        return vertex_[lane];
    }
    const float* own() const
    {
        return own_.data();
    }

    // The centres that `vertex`, at `point`, lies strictly within the radius of, itself not
    // among them: the distance of each summed as (dx*dx + dy*dy) + dz*dz, from the centre.
    LaneBits inside(const float* point, int32_t vertex) const
    {
#ifdef MORAQUIN_SSE2_VOTES
        const __m128 px = _mm_set1_ps(point[0]);
        const __m128 py = _mm_set1_ps(point[1]);
        const __m128 pz = _mm_set1_ps(point[2]);
        const __m128i self = _mm_set1_epi32(vertex);
        int bits = 0;
        for (int group = 0; group < lane_groups; ++group) {
            const __m128 dx = _mm_sub_ps(x_[group], px);
            const __m128 dy = _mm_sub_ps(y_[group], py);
            const __m128 dz = _mm_sub_ps(z_[group], pz);
            const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
            const int within = _mm_movemask_ps(_mm_cmplt_ps(squared, bound_));
            const int is_self = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(index_[group], self)));
            bits |= (within & ~is_self) << (4 * group);
        }
        return static_cast<LaneBits>(bits & voting_);
#else
        unsigned bits = 0;
        for (int lane = 0; lane < batch_lanes; ++lane) {
            const float dx = x_[lane] - point[0];
            const float dy = y_[lane] - point[1];
            const float dz = z_[lane] - point[2];
            if ((dx * dx + dy * dy) + dz * dz < bound_ && index_[lane] != vertex)
                bits |= 1u << lane;
        }
        return static_cast<LaneBits>(bits & voting_);
#endif
    }

private:
    size_t scales_;
    LaneBits voting_;
    int32_t vertex_[batch_lanes] = {};
    std::vector<float> own_;  // scale by scale, a lane per centre
#ifdef MORAQUIN_SSE2_VOTES
    __m128 x_[lane_groups];
    __m128 y_[lane_groups];
    __m128 z_[lane_groups];
    __m128i index_[lane_groups];
    __m128 bound_;
#else
    float x_[batch_lanes];
    float y_[batch_lanes];
    float z_[batch_lanes];
    int32_t index_[batch_lanes];
    float bound_;
#endif
};

// Per centre of a batch, how many processed vertices of its region there are and how many of them
// each of its responses is larger than. The counts do not depend on the order the regions are met
// in.
class BatchCounts {
public:
    explicit BatchCounts(const BatchCentres& centres) : centres_(centres)
    {
#ifdef MORAQUIN_SSE2_VOTES
        LaneCounts zero;
        for (__m128i& four : zero.lanes)
            four = _mm_setzero_si128();
        smaller_.assign(centres.scales(), zero);
        counted_ = zero;
#else
        smaller_.assign(centres.scales() * batch_lanes, 0);
#endif
    }

    // A processed vertex with responses `other` lies in the regions of the centres in `member`.
    void count(LaneBits member, const float* other)
    {
        const size_t scales = centres_.scales();
        const float* own = centres_.own();
#ifdef MORAQUIN_SSE2_VOTES
        const __m128i bits = _mm_set1_epi32(member);
        __m128i in[lane_groups];
        for (int group = 0; group < lane_groups; ++group) {
            const int shift = 4 * group;
            const __m128i lane_bits = _mm_set_epi32(8 << shift, 4 << shift, 2 << shift, 1 << shift);
            in[group] = _mm_cmpeq_epi32(_mm_and_si128(bits, lane_bits), lane_bits);
            counted_.lanes[group] = _mm_sub_epi32(counted_.lanes[group], in[group]);
        }
        for (size_t k = 0; k < scales; ++k) {
            const __m128 response = _mm_set1_ps(other[k]);
            for (int group = 0; group < lane_groups; ++group) {
                const __m128i larger =
                    _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(own + k * batch_lanes + 4 * group), response));
                smaller_[k].lanes[group] = _mm_sub_epi32(smaller_[k].lanes[group], _mm_and_si128(larger, in[group]));
            }
        }
#else
        for (int lane = 0; lane < batch_lanes; ++lane) {
            if (!(member & (1u << lane)))
                continue;
            ++counted_[lane];
            for (size_t k = 0; k < scales; ++k)
                smaller_[k * batch_lanes + static_cast<size_t>(lane)] +=
                    own[k * batch_lanes + static_cast<size_t>(lane)] > other[k] ? 1 : 0;
        }
#endif
    }

    // The counts of lane `lane`: returns how many were counted, and writes the smaller counts of
    // every scale to `smaller`.
    int32_t lane(int lane, int32_t* smaller) const
    {
        const size_t scales = centres_.scales();
#ifdef MORAQUIN_SSE2_VOTES
        alignas(16) int32_t values[4];
        const size_t group = static_cast<size_t>(lane / 4);
        for (size_t k = 0; k < scales; ++k) {
            _mm_store_si128(reinterpret_cast<__m128i*>(values), smaller_[k].lanes[group]);
            smaller[k] = values[lane % 4];
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(values), counted_.lanes[group]);
        return values[lane % 4];
#else
        for (size_t k = 0; k < scales; ++k)
            smaller[k] = smaller_[k * batch_lanes + static_cast<size_t>(lane)];
        return counted_[lane];
#endif
    }

private:
    const BatchCentres& centres_;
#ifdef MORAQUIN_SSE2_VOTES
    // The lanes in vectors of four.
    struct LaneCounts {
        __m128i lanes[lane_groups];
    };
    std::vector<LaneCounts> smaller_;  // scale by scale
    LaneCounts counted_;
#else
    std::vector<int32_t> smaller_;
    int32_t counted_[batch_lanes] = {};
#endif
};

// The regions of a batch's centres in one walk. A vertex joins the region of a centre when it
// lies strictly within the radius of that centre and is a neighbour of the centre or of a vertex
// already in that region; the centre itself never joins its own. Every vertex that joins a region
// waits in the queue until it has been expanded for every region it is in (once more when it
// joins another after its expansion), so each region ends as the walk of its centre alone finds
// it: the vertices within the radius reached through such vertices. Each vertex that joined a
// region is in `members` once.
//
// A vertex taken from the queue while it lies within the radius of centres whose regions it has
// not joined is put back once at the end, held as -1 - vertex: the walks from those centres
// mostly reach it meanwhile, and it is then expanded for all of them at once instead of once
// more for each late one (horse's votes about a sixth faster).
void walk_batch(const MeshView& view, const BatchCentres& centres, BatchWorkspace& workspace)
{
    const int32_t vertex_count = view.vertex_count();
    workspace.start(vertex_count);
    Cell* const cells = workspace.cells.data();
    const uint8_t generation = workspace.generation;
    const NeighbourRow* const rows = view.rows();
    const uint8_t* const row_lengths = view.row_lengths();
    const uint32_t* const offsets = view.offsets();
    const int32_t* const adjacency = view.neighbours();
    const float* const points = view.points();
    std::vector<int32_t>& queue = workspace.queue;
    std::vector<int32_t>& members = workspace.members;

    // `vertex` is offered the regions in `regions` of a neighbour it borders.
    auto offer = [&](int32_t vertex, LaneBits regions) {
        Cell& cell = cells[vertex];
        if (cell.stamp != generation)
            cell = Cell{generation, centres.inside(points + 3 * static_cast<size_t>(vertex), vertex), 0, 0};
        const auto joined = static_cast<LaneBits>(regions & cell.inside & ~cell.member);
        if (joined == 0)
            return;
        if (cell.member == 0)
            members.push_back(vertex);
        // Not waiting already for regions it joined before.
        if ((cell.member & ~cell.expanded) == 0)
            queue.push_back(vertex);
        cell.member |= joined;
    };
    // Every neighbour of `vertex` inside the mesh, from its row or, for a wide vertex, the table.
    auto neighbours = [&](int32_t vertex, LaneBits regions) {
        const uint8_t row_length = row_lengths[vertex];
        if (row_length == NeighbourRow::wide) {
            for (uint32_t at = offsets[vertex]; at < offsets[vertex + 1]; ++at)
                if (static_cast<uint32_t>(adjacency[at]) < static_cast<uint32_t>(vertex_count))
                    offer(adjacency[at], regions);
            return;
        }
        // The padding's cell is met and inside nothing.
        const int32_t* row = rows[vertex].vertex;
        for (int i = 0; i < NeighbourRow::short_width; ++i)
            offer(row[i], regions);
        if (row_length > NeighbourRow::short_width)
            for (int i = NeighbourRow::short_width; i < NeighbourRow::width; ++i)
                offer(row[i], regions);
    };

    for (int lane = 0; lane < batch_lanes; ++lane)
        if (centres.voting() & (1u << lane))
            neighbours(centres.vertex(lane), static_cast<LaneBits>(1u << lane));
    auto vertex_of = [](int32_t entry) { return entry < 0 ? -1 - entry : entry; };
    constexpr size_t row_lookahead = 4;
    for (size_t position = 0; position < queue.size(); ++position) {
#if defined(__GNUC__) || defined(__clang__)
        if (position + row_lookahead < queue.size())
            __builtin_prefetch(rows + vertex_of(queue[position + row_lookahead]));
#endif
        const int32_t entry = queue[position];
        const int32_t vertex = vertex_of(entry);
        Cell& cell = cells[vertex];
        if (entry >= 0 && cell.member != cell.inside) {
            queue.push_back(-1 - vertex);
            continue;
        }
        const auto regions = static_cast<LaneBits>(cell.member & ~cell.expanded);
        cell.expanded = cell.member;
        neighbours(vertex, regions);
    }
}

}  // namespace

InhibitionInput inhibition_input(const DetectionParams& params, const VertexNeighbourVector& records)
{
    InhibitionInput input;
    input.scales = static_cast<uint32_t>(params.num_scales);
    input.stride = (input.scales + response_padding - 1) / response_padding * response_padding;
    const size_t vertex_count = records.size();
    assign_touched(input.responses, vertex_count * input.stride, params.threads);
    input.processed.resize(vertex_count);
    input.active.resize(vertex_count);
    const auto count = static_cast<int64_t>(vertex_count);
    for_each_range(count, light_loop_workers(count, 8192, params.threads), [&](int64_t begin, int64_t end) {
        for (auto i = static_cast<size_t>(begin); i < static_cast<size_t>(end); ++i) {
            const VertexNeighbour& record = records[i];
            std::copy(record.ScaleMap.begin(), record.ScaleMap.begin() + static_cast<std::ptrdiff_t>(input.scales),
                      input.responses.begin() + static_cast<std::ptrdiff_t>(i * input.stride));
            input.processed[i] = record.is_processed ? 1 : 0;
            input.active[i] = is_active(record) ? 1 : 0;
        }
    });
    return input;
}

InhibitionInput inhibition_input(size_t scales, const float* responses, const uint8_t* processed, const uint8_t* active,
                                 size_t vertex_count)
{
    InhibitionInput input;
    input.scales = scales;
    input.stride = (scales + response_padding - 1) / response_padding * response_padding;
    input.responses.assign(vertex_count * input.stride, 0.0f);
    for (size_t i = 0; i < vertex_count; ++i)
        std::copy(responses + i * scales, responses + (i + 1) * scales,
                  input.responses.begin() + static_cast<std::ptrdiff_t>(i * input.stride));
    input.processed.assign(processed, processed + vertex_count);
    input.active.assign(active, active + vertex_count);
    return input;
}

std::vector<float> packed_responses(const InhibitionInput& input)
{
    const size_t vertex_count = input.processed.size();
    std::vector<float> packed(vertex_count * input.scales);
    for (size_t i = 0; i < vertex_count; ++i)
        std::copy(input.responses.begin() + static_cast<std::ptrdiff_t>(i * input.stride),
                  input.responses.begin() + static_cast<std::ptrdiff_t>(i * input.stride + input.scales),
                  packed.begin() + static_cast<std::ptrdiff_t>(i * input.scales));
    return packed;
}

InhibitionRows inhibit_range(const MeshView& view, const DetectionParams& params, float bbox_diagonal,
                             const InhibitionInput& input, int32_t begin, int32_t end, const IndexObserver& finished)
{
    return std::move(inhibit_ranges(view, params, bbox_diagonal, input, {{begin, end}}, finished).front());
}

std::vector<InhibitionRows> inhibit_ranges(const MeshView& view, const DetectionParams& params, float bbox_diagonal,
                                           const InhibitionInput& input,
                                           const std::vector<std::pair<int32_t, int32_t>>& ranges,
                                           const IndexObserver& finished)
{
    const size_t scales = input.scales;
    std::vector<InhibitionRows> all(ranges.size());
    // Where the vertices of each range start in the one pass over all of them.
    std::vector<int32_t> starts(ranges.size() + 1, 0);
    int64_t total = 0;
    for (size_t r = 0; r < ranges.size(); ++r) {
        InhibitionRows& rows = all[r];
        rows.begin = ranges[r].first;
        rows.end = std::max(ranges[r].first, ranges[r].second);
        const int32_t count = rows.end - rows.begin;
        assign_touched(rows.responses, static_cast<size_t>(count) * scales, params.threads);
        assign_touched(rows.kept, static_cast<size_t>(count) * scales, params.threads);
        total += count;
        if (total > std::numeric_limits<int32_t>::max())
            throw std::invalid_argument("the vertex ranges hold more than 2^31 - 1 vertices");
        starts[r + 1] = static_cast<int32_t>(total);
    }
    const float radius = bbox_diagonal * params.inhibition_radius_factor;
    const float ratio = params.inhibition_ratio;

    const int threads = worker_count(params.threads);
    std::vector<BatchWorkspace> workspaces(static_cast<size_t>(threads));
    // The range a position of the pass lies in (the last of those starting at or before it,
    // which passes over empty ranges) and the vertex there.
    auto place = [&](int32_t position) {
        const size_t r =
            static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
        return std::make_pair(r, position - starts[r]);
    };
    // The outcome of one centre's counts: a response larger than more than `ratio` of the
    // counted vertices is kept, scaled by the square of the share it beats.
    auto settle = [&](InhibitionRows& rows, int32_t i, const float* own, int32_t counted, const int32_t* smaller) {
        float* row = rows.responses.data() + static_cast<size_t>(i) * scales;
        uint8_t* kept = rows.kept.data() + static_cast<size_t>(i) * scales;
        const float counted_count = static_cast<float>(counted);
        for (size_t k = 0; k < scales; ++k) {
            const float smaller_count = static_cast<float>(smaller[k]);
            if (smaller_count > counted_count * ratio) {
                const float fraction = smaller_count / counted_count;
                kept[k] = 1;
                row[k] = fraction * fraction * own[k];
            }
        }
    };
    // The centres are taken a batch of consecutive positions at a time: neighbouring vertices'
    // regions overlap, and one walk settles them all.
    const int32_t batches = static_cast<int32_t>((total + batch_lanes - 1) / batch_lanes);
    const float bound = squared_radius_bound(radius);
    for_each_index_in_order(
        batches, threads,
        [&](int32_t batch, int worker) {
            const int32_t first = batch * batch_lanes;
            const int32_t lanes = std::min<int32_t>(batch_lanes, static_cast<int32_t>(total) - first);
            int32_t centres[batch_lanes] = {};
            InhibitionRows* lane_rows[batch_lanes] = {};
            int32_t lane_place[batch_lanes] = {};
            LaneBits voting = 0;
            for (int32_t lane = 0; lane < lanes; ++lane) {
                const std::pair<size_t, int32_t> placed = place(first + lane);
                lane_rows[lane] = &all[placed.first];
                lane_place[lane] = placed.second;
                centres[lane] = lane_rows[lane]->begin + placed.second;
                if (input.active[centres[lane]])
                    voting = static_cast<LaneBits>(voting | (1u << lane));
            }
            if (voting == 0)
                return;
            BatchWorkspace& workspace = workspaces[static_cast<size_t>(worker)];
            const BatchCentres batch_centres(view, input, centres, voting, bound);
            walk_batch(view, batch_centres, workspace);
            BatchCounts counts(batch_centres);
            for (const int32_t vertex : workspace.members)
                if (input.processed[vertex])
                    counts.count(workspace.cells[static_cast<size_t>(vertex)].member,
                                 input.responses.data() + static_cast<size_t>(vertex) * input.stride);
            std::vector<int32_t> smaller(scales);
            for (int32_t lane = 0; lane < lanes; ++lane) {
                if (!(voting & (1u << lane)))
                    continue;
                const int32_t counted = counts.lane(lane, smaller.data());
                settle(*lane_rows[lane], lane_place[lane],
                       input.responses.data() + static_cast<size_t>(centres[lane]) * input.stride, counted,
                       smaller.data());
            }
        },
        [&](int32_t batch) {
            if (!finished)
                return;
            const int32_t first = batch * batch_lanes;
            const int32_t last = std::min<int32_t>(first + batch_lanes, static_cast<int32_t>(total));
            for (int32_t position = first; position < last; ++position) {
                const auto [r, i] = place(position);
                finished(all[r].begin + i);
            }
        });
    return all;
}

void apply_inhibition(const InhibitionRows& rows, const InhibitionInput& input, VertexNeighbourVector& records,
                      int threads)
{
    const size_t scales = input.scales;
    const int64_t count = rows.end > rows.begin ? rows.end - rows.begin : 0;
    // A record's arrays are its own heap blocks: a few thousand records are worth a worker.
    for_each_range(count, light_loop_workers(count, 4096, threads), [&](int64_t first, int64_t last) {
        for (int32_t j = rows.begin + static_cast<int32_t>(first); j < rows.begin + static_cast<int32_t>(last); ++j) {
            VertexNeighbour& record = records[j];
            const size_t row = static_cast<size_t>(j - rows.begin) * scales;
            std::copy(rows.responses.begin() + static_cast<std::ptrdiff_t>(row),
                      rows.responses.begin() + static_cast<std::ptrdiff_t>(row + scales), record.ScaleMap.begin());
            if (input.active[j])
                for (size_t k = 0; k < scales; ++k)
                    record.saliency_vector[k] = rows.kept[row + k] != 0;
        }
    });
}

void inhibit_scales(const MeshView& view, const DetectionParams& params, float bbox_diagonal,
                    VertexNeighbourVector& records, std::ostream& console, const IndexObserver& finished)
{
    console << "Inibition..." << std::flush;
    const auto start = std::chrono::steady_clock::now();
    const InhibitionInput input = inhibition_input(params, records);
    const InhibitionRows rows =
        inhibit_range(view, params, bbox_diagonal, input, 0, static_cast<int32_t>(records.size()), finished);
    apply_inhibition(rows, input, records, params.threads);
    const float seconds = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    console << "  time elapsed : " << seconds << " sec" << std::endl;
}

}  // namespace moraquin
