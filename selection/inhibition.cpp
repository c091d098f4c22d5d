#include "selection/inhibition.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common/fast_paths.h"
#include "common/parallel.h"
#include "common/visit_stamps.h"
#include "mesh/neighbour_walk.h"

#ifdef MORAQUIN_SSE2
#define MORAQUIN_SSE2_VOTES 1
#include <emmintrin.h>
#endif

namespace moraquin {

namespace {

// Responses compared four at a time.
constexpr size_t vote_lanes = 4;

// Storage of one worker's votes, reused from one centre to the next: the visit marks and the
// region list, which keeps its full size. Workspaces of different workers never share a cache
// line.
struct alignas(64) VoteWorkspace {
    VisitStamps visited;
    std::vector<int32_t> region;
};

// How many of the region's processed vertices each of the centre's responses is larger than.
// The counts do not depend on the order the region is met in; they are kept per lane, four
// scales to a vector, and bumped without a branch. The number of vectors is fixed at compile
// time: the loop over them unrolls, and the centre's responses are read once per row instead of
// for every vertex met.
template <size_t Chunks>
class VoteCounts {
public:
    explicit VoteCounts(const float* own)
    {
        for (size_t c = 0; c < Chunks; ++c) {
#ifdef MORAQUIN_SSE2_VOTES
            own_[c] = _mm_loadu_ps(own + vote_lanes * c);
            smaller_[c] = _mm_setzero_si128();
#else
            for (size_t lane = 0; lane < vote_lanes; ++lane) {
                own_[c][lane] = own[vote_lanes * c + lane];
                smaller_[c][lane] = 0;
            }
#endif
        }
    }
    // A vertex with responses `other` counts when `counts` is 1 (0 or 1).
    void meet(const float* other, int32_t counts)
    {
        counted_ += counts;
#ifdef MORAQUIN_SSE2_VOTES
        const __m128i taken = _mm_set1_epi32(-counts);
        for (size_t c = 0; c < Chunks; ++c) {
            const __m128i larger = _mm_castps_si128(_mm_cmpgt_ps(own_[c], _mm_loadu_ps(other + vote_lanes * c)));
            smaller_[c] = _mm_sub_epi32(smaller_[c], _mm_and_si128(larger, taken));
        }
#else
        for (size_t c = 0; c < Chunks; ++c)
            for (size_t lane = 0; lane < vote_lanes; ++lane)
                smaller_[c][lane] += own_[c][lane] > other[vote_lanes * c + lane] ? counts : 0;
#endif
    }
    int32_t counted() const
    {
        return counted_;
    }
    void smaller(int32_t* counts) const
    {
        for (size_t c = 0; c < Chunks; ++c) {
#ifdef MORAQUIN_SSE2_VOTES
            _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + vote_lanes * c), smaller_[c]);
#else
            for (size_t lane = 0; lane < vote_lanes; ++lane)
                counts[vote_lanes * c + lane] = smaller_[c][lane];
#endif
        }
    }

private:
    int32_t counted_ = 0;
#ifdef MORAQUIN_SSE2_VOTES
    __m128 own_[Chunks];
    __m128i smaller_[Chunks];
#else
    float own_[Chunks][vote_lanes];
    int32_t smaller_[Chunks][vote_lanes];
#endif
};

// Vote counts in vectors for up to this many chunks of four scales.
constexpr size_t max_vote_chunks = 4;

// The same for any number of scales, one comparison at a time.
class ScaleByScaleVoteCounts {
public:
    ScaleByScaleVoteCounts(const float* own, size_t scales) : own_(own), smaller_(scales, 0) {}
    void meet(const float* other, int32_t counts)
    {
        counted_ += counts;
        for (size_t k = 0; k < smaller_.size(); ++k)
            smaller_[k] += own_[k] > other[k] ? counts : 0;
    }
    int32_t counted() const { return counted_; }
    void smaller(int32_t* counts) const { std::copy(smaller_.begin(), smaller_.end(), counts); }

private:
    const float* own_;
    std::vector<int32_t> smaller_;
    int32_t counted_ = 0;
};

// The votes of one centre over its region: the vertices strictly within `radius` of it reached
// through such vertices, the centre visited from the start. Every vertex met is marked once,
// and one within the radius joins the region list without a branch (written at its end, which
// moves on when it is inside).
template <class Counts>
void vote_in_region(const MeshView& view, int32_t centre, float radius, const InhibitionInput& input,
                    VoteWorkspace& workspace, Counts& counts)
{
    const int32_t vertex_count = view.vertex_count();
    workspace.visited.start(vertex_count);
    workspace.visited.visit(centre);
    VisitStamp* const stamps = workspace.visited.data();
    const VisitStamp generation = workspace.visited.generation();
    const NeighbourRow* const rows = view.rows();
    const float* const points = view.points();
    const float* const centre_point = view.point(centre);
    const float* const responses = input.responses.data();
    const uint8_t* const processed = input.processed.data();
    const size_t stride = input.stride;

    std::vector<int32_t>& storage = workspace.region;
    if (storage.size() < 256)
        storage.resize(256);
    int32_t* region = storage.data();
    size_t size = 0;
    size_t capacity = storage.size();
    auto make_room = [&](size_t count) {
        if (capacity - size < count) {
            storage.resize(2 * capacity + count);
            region = storage.data();
            capacity = storage.size();
        }
    };
    // radius > distance exactly when the squared distance is below the bound: no square root.
    const float bound = squared_radius_bound(radius);
    auto meet = [&](int32_t vertex) {
        stamps[vertex] = generation;
        const float* q = points + 3 * static_cast<size_t>(vertex);
        const float dx = centre_point[0] - q[0];
        const float dy = centre_point[1] - q[1];
        const float dz = centre_point[2] - q[2];
        const int32_t inside = static_cast<int32_t>((dx * dx + dy * dy) + dz * dz < bound);
        region[size] = vertex;
        size += static_cast<size_t>(inside);
        counts.meet(responses + static_cast<size_t>(vertex) * stride, inside & processed[vertex]);
    };
    // The region reads only the indices, from the rows alone: two rows to a line where the rows
    // with positions take two lines each.
    const NeighbourWalk walk(view, view.rows(), stamps, generation);
    auto expand = [&](int32_t vertex) { walk.expand(vertex, make_room, meet); };

    expand(centre);
    constexpr size_t row_lookahead = 4;
    for (size_t position = 0; position < size; ++position) {
        if (position + row_lookahead < size) {
#if defined(__GNUC__) || defined(__clang__)
            __builtin_prefetch(rows + region[position + row_lookahead]);
#endif
        }
        expand(region[position]);
    }
}

}  // namespace

InhibitionInput inhibition_input(const DetectionParams& params, const VertexNeighbourVector& records)
{
    InhibitionInput input;
    input.scales = static_cast<uint32_t>(params.num_scales);
    input.stride = (input.scales + vote_lanes - 1) / vote_lanes * vote_lanes;
    const size_t vertex_count = records.size();
    input.responses.assign(vertex_count * input.stride, 0.0f);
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
    input.stride = (scales + vote_lanes - 1) / vote_lanes * vote_lanes;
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
        rows.responses.assign(static_cast<size_t>(count) * scales, 0.0f);
        rows.kept.assign(static_cast<size_t>(count) * scales, 0);
        total += count;
        if (total > std::numeric_limits<int32_t>::max())
            throw std::invalid_argument("the vertex ranges hold more than 2^31 - 1 vertices");
        starts[r + 1] = static_cast<int32_t>(total);
    }
    const float radius = bbox_diagonal * params.inhibition_radius_factor;
    const float ratio = params.inhibition_ratio;
    const size_t chunks = input.stride / vote_lanes;

    const int threads = worker_count(params.threads);
    std::vector<VoteWorkspace> workspaces(static_cast<size_t>(threads));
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
    for_each_index_in_order(
        static_cast<int32_t>(total), threads,
        [&](int32_t position, int worker) {
            // Not a structured binding: the lambda below uses i, and C++17 lambdas cannot
            // capture one (Clang refuses it).
            const std::pair<size_t, int32_t> placed = place(position);
            const int32_t i = placed.second;
            InhibitionRows& rows = all[placed.first];
            const int32_t j = rows.begin + i;
            if (!input.active[j])
                return;
            const float* own = input.responses.data() + static_cast<size_t>(j) * input.stride;
            auto vote = [&](auto counts, int32_t* smaller) {
                vote_in_region(view, j, radius, input, workspaces[worker], counts);
                counts.smaller(smaller);
                settle(rows, i, own, counts.counted(), smaller);
            };
            int32_t smaller[max_vote_chunks * vote_lanes];
            if (chunks == 1) {
                vote(VoteCounts<1>(own), smaller);
            } else if (chunks == 2) {
                vote(VoteCounts<2>(own), smaller);
            } else if (chunks == 3) {
                vote(VoteCounts<3>(own), smaller);
            } else if (chunks == max_vote_chunks) {
                vote(VoteCounts<max_vote_chunks>(own), smaller);
            } else {
                std::vector<int32_t> every_scale(scales);
                vote(ScaleByScaleVoteCounts(own, scales), every_scale.data());
            }
        },
        [&](int32_t position) {
            if (finished) {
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
