#include "saliency/ring_gathering.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "common/fast_paths.h"

#ifdef MORAQUIN_SSE2
#define MORAQUIN_SSE2_BANDS 1
#include <emmintrin.h>
#endif

#include "mesh/neighbour_walk.h"

namespace moraquin {

namespace {

// The band of a vertex met at `distance` while filter `current` is current: `current` when the
// distance lies within its radius, otherwise the first later filter whose radius it lies within,
// or the filter count when there is none (the vertex is dropped).
class SearchedBands {
public:
    explicit SearchedBands(const std::vector<FilterSpec>& filters)
        : filters_(filters.data()), count_(static_cast<int32_t>(filters.size()))
    {
    }
    int32_t band(float, float distance, int32_t current) const
    {
        if (distance < filters_[current].radius)
            return current;
        int32_t later = current + 1;
        while (later < count_ && !(distance < filters_[later].radius))
            ++later;
        return later;
    }

private:
    const FilterSpec* filters_;
    int32_t count_;
};

#ifdef MORAQUIN_SSE2_BANDS
// The same for radii that never decrease (the filter table's, unless epsilon is negative or not
// a number), at most 4 x Parts of them: the filters whose radius the distance stays below are
// then the last few, and the first of them, found from all comparisons at once, gives the band
// without a branch. The comparisons take the squared distance against each radius's bound
// (squared_radius_bound), so the band does not wait for the square root. Past the last filter
// the bounds are infinite, which only a distance that is infinite or not a number does not stay
// below: it counts beyond every filter and is dropped.
template <int Parts>
class SortedBands {
public:
    static constexpr size_t max_filters = 4 * Parts;

    static bool usable(const std::vector<FilterSpec>& filters)
    {
        if (filters.size() > max_filters)
            return false;
        for (size_t m = 1; m < filters.size(); ++m)
            if (!(filters[m - 1].radius <= filters[m].radius))
                return false;
        return true;
    }

    explicit SortedBands(const std::vector<FilterSpec>& filters)
    {
        alignas(16) float bounds[max_filters];
        for (size_t m = 0; m < max_filters; ++m)
            bounds[m] =
                m < filters.size() ? squared_radius_bound(filters[m].radius) : std::numeric_limits<float>::infinity();
        for (int part = 0; part < Parts; ++part)
            bounds_[part] = _mm_load_ps(bounds + 4 * part);
    }
    int32_t band(float squared_distance, float, int32_t current) const
    {
        // The comparisons packed into sixteen bytes, one per filter, and their mask taken at
        // once; a part beyond the last is inside, and a bit past the sixteenth ends the search.
        const __m128 s = _mm_set1_ps(squared_distance);
        __m128i inside[4];
        for (int part = 0; part < 4; ++part)
            inside[part] = part < Parts ? _mm_castps_si128(_mm_cmplt_ps(s, bounds_[part])) : _mm_set1_epi32(-1);
        const __m128i bytes =
            _mm_packs_epi16(_mm_packs_epi32(inside[0], inside[1]), _mm_packs_epi32(inside[2], inside[3]));
        uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(bytes));
        if (Parts == 4)
            mask |= 1u << 16;
        const int32_t first_inside = lowest_bit(mask);
        return first_inside > current ? first_inside : current;
    }

private:
    __m128 bounds_[Parts];
};
#endif

// An expanded entry written at both ends, as one 16-byte value where the processor allows.
inline void store_entry(RingEntry* list_end, RingEntry* waiting_end, int32_t band, float distance, int32_t vertex)
{
#ifdef MORAQUIN_SSE2_BANDS
    static_assert(sizeof(RingEntry) == 16 && offsetof(RingEntry, vertex) == 12, "RingEntry is four words");
    const __m128i state_band = _mm_unpacklo_epi32(_mm_cvtsi32_si128(1), _mm_cvtsi32_si128(band));
    const __m128i distance_vertex =
        _mm_unpacklo_epi32(_mm_castps_si128(_mm_set_ss(distance)), _mm_cvtsi32_si128(vertex));
    const __m128i entry = _mm_unpacklo_epi64(state_band, distance_vertex);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(list_end), entry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(waiting_end), entry);
#else
    *list_end = {1, band, distance, vertex};
    *waiting_end = *list_end;
#endif
}

// Which bands have entries waiting, as one bit per band (at most 32 filters).
class WaitingBandBits {
public:
    explicit WaitingBandBits(int32_t) {}
    // A vertex met in band k, which waits when `later` is 1.
    void met(int32_t later, int32_t k) { bits_ |= static_cast<uint32_t>(later) << (k & 31); }
    // Band k has joined the list; `lowest_left` is the lowest band still waiting.
    void joined(int32_t k, int32_t) { bits_ &= ~(1u << k); }
    bool empty() const { return bits_ == 0; }
    int32_t lowest() const { return lowest_bit(bits_); }

private:
    uint32_t bits_ = 0;
};

// The same for any number of filters: the lowest band waiting.
class WaitingBandMinimum {
public:
    explicit WaitingBandMinimum(int32_t filter_count) : none_(filter_count), lowest_(filter_count) {}
    void met(int32_t later, int32_t k) { lowest_ = std::min(lowest_, (k & -later) | (none_ & (later - 1))); }
    void joined(int32_t, int32_t lowest_left) { lowest_ = lowest_left; }
    bool empty() const { return lowest_ == none_; }
    int32_t lowest() const { return lowest_; }

private:
    int32_t none_;
    int32_t lowest_;
};

// The gathering after the first ring. The list and the waiting entries live in the workspace's
// vectors, kept at their full size while the seed is gathered and addressed through raw
// pointers: a vertex met is written at the end of both, and the end of the one it belongs to
// moves on, so that where it goes costs no branch. An entry waits until its band becomes current
// and then joins the list in the order it was met, as from a bucket of its own.
template <class Bands, class WaitingBands>
void gather_bands(const MeshView& view, const Bands& bands, int32_t filter_count, int32_t seed,
                  RingWorkspace& workspace, size_t first_ring)
{
    RingNeighbourhood& rings = workspace.rings;
    std::vector<RingEntry>& list_storage = workspace.list;
    std::vector<RingEntry>& waiting_storage = workspace.waiting;
    RingEntry* list = list_storage.data();
    RingEntry* list_end = list + list_storage.size();
    RingEntry* list_tail = list;
    RingEntry* waiting = waiting_storage.data();
    RingEntry* waiting_end = waiting + waiting_storage.size();
    RingEntry* waiting_tail = waiting + first_ring;
    // How far ahead in the list a row is fetched: about the entries in flight at once.
    constexpr size_t row_lookahead = 4;
    // Room for `count` more entries in both, keeping what they hold, and in the list for the
    // look ahead past them.
    auto make_room = [&](size_t count) {
        if (static_cast<size_t>(list_end - list_tail) < count + row_lookahead) {
            const size_t used = static_cast<size_t>(list_tail - list);
            list_storage.resize(2 * used + count + row_lookahead + 64);
            list = list_storage.data();
            list_tail = list + used;
            list_end = list + list_storage.size();
        }
        if (static_cast<size_t>(waiting_end - waiting_tail) < count) {
            const size_t used = static_cast<size_t>(waiting_tail - waiting);
            waiting_storage.resize(2 * used + count + 64);
            waiting = waiting_storage.data();
            waiting_tail = waiting + used;
            waiting_end = waiting + waiting_storage.size();
        }
    };
    // Moves the waiting entries of band k to the list in order, keeping the others in order;
    // returns the lowest band still waiting (filter_count for none).
    auto join = [&](int32_t k) {
        make_room(static_cast<size_t>(waiting_tail - waiting));
        RingEntry* kept = waiting;
        int32_t lowest = filter_count;
        for (const RingEntry* entry = waiting; entry != waiting_tail; ++entry) {
            const bool joins = entry->filter == k;
            *list_tail = *entry;
            *kept = *entry;
            list_tail += joins;
            kept += !joins;
            lowest = !joins && entry->filter < lowest ? entry->filter : lowest;
        }
        waiting_tail = kept;
        return lowest;
    };

    WaitingBands waiting_bands(filter_count);
    for (const RingEntry* entry = waiting; entry != waiting_tail; ++entry)
        waiting_bands.met(1, entry->filter);
    if (waiting_bands.empty())
        return;
    int32_t current = waiting_bands.lowest();
    waiting_bands.joined(current, join(current));

    VisitStamp* const stamps = workspace.visited.data();
    const VisitStamp generation = workspace.visited.generation();
    const NeighbourRowPoints* const row_points = view.row_points();
    const NeighbourWalk walk(view, row_points, stamps, generation);
    const float* const points = view.points();
    const float* const seed_point = view.point(seed);
    size_t pos = 0;
    for (;;) {
        // A vertex met for the first time: marked at once (a vertex dropped lies outside every
        // later band as well), then placed by its distance.
        auto place = [&](int32_t neighbour, float squared, float distance) {
            stamps[neighbour] = generation;
            const int32_t k = bands.band(squared, distance, current);
            store_entry(list_tail, waiting_tail, k, distance, neighbour);
            // Bitwise, not logical, operators: a branch here would wait on the distance.
            const int32_t now = static_cast<int32_t>(k == current);
            const int32_t later = static_cast<int32_t>(k != current) & static_cast<int32_t>(k < filter_count);
            list_tail += now;
            waiting_tail += later;
            waiting_bands.met(later, k);
        };
        // A neighbour of a wide vertex: point_distance's sum, with the square root apart.
        auto meet = [&](int32_t neighbour) {
            const float* q = points + 3 * static_cast<size_t>(neighbour);
            const float dx = seed_point[0] - q[0];
            const float dy = seed_point[1] - q[1];
            const float dz = seed_point[2] - q[2];
            const float squared = (dx * dx + dy * dy) + dz * dz;
            place(neighbour, squared, std::sqrt(squared));
        };
        while (list + pos < list_tail) {
            // Room for the rows of the next few entries at once, not for every row.
            const size_t batch = std::min<size_t>(static_cast<size_t>(list_tail - list) - pos, 16);
            make_room(batch * NeighbourRow::width);
            const size_t batch_end = pos + batch;
            // A wide vertex keeps the room of the rows after it in the batch.
            auto wide_room = [&](size_t count) { make_room(count + NeighbourRow::width * (batch_end - pos)); };
            for (; pos < batch_end; ++pos) {
                const int32_t expanded = list[pos].vertex;
#if defined(__GNUC__) || defined(__clang__)
                // Without a test: past the end the list holds an earlier vertex or -1, whose
                // address, formed as a number, a prefetch may name without harm.
                const uint32_t ahead = static_cast<uint32_t>(list[pos + row_lookahead].vertex);
                const uintptr_t ahead_row =
                    reinterpret_cast<uintptr_t>(row_points) + sizeof(NeighbourRowPoints) * ahead;
                __builtin_prefetch(reinterpret_cast<const void*>(ahead_row));
                __builtin_prefetch(reinterpret_cast<const void*>(ahead_row + 64));
#endif
                // The row and the positions of its new neighbours come from the same two cache
                // lines; the points of the whole mesh are not read for them.
                walk.expand_rows(expanded, wide_room, meet, [&](const int32_t* row, uint32_t fresh) {
                    const NeighbourRowPoints& places = row_points[expanded];
                    for (; fresh != 0; fresh &= fresh - 1) {
                        const int slot = lowest_bit(fresh);
                        const float dx = seed_point[0] - places.x[slot];
                        const float dy = seed_point[1] - places.y[slot];
                        const float dz = seed_point[2] - places.z[slot];
                        const float squared = (dx * dx + dy * dy) + dz * dz;
                        place(row[slot], squared, std::sqrt(squared));
                    }
                });
            }
        }
        if (waiting_bands.empty())
            break;

        // Band change: the lowest waiting band joins the list. When it is the last band, the
        // next filter up becomes current instead, and those entries form its range.
        rings.pos_stop[current] = static_cast<int32_t>(list_tail - list) - 1;
        rings.has_range[current] = 1;
        const int32_t next = waiting_bands.lowest();
        waiting_bands.joined(next, join(next));
        current = next < filter_count - 1 ? next : current + 1;
    }
    rings.pos_stop[current] = static_cast<int32_t>(list_tail - list) - 1;
    rings.has_range[current] = 1;
    workspace.gathered = static_cast<size_t>(list_tail - list);
    rings.first_filter = list->filter;
}

}  // namespace

RingNeighbourhood gather_rings(const MeshView& view, const DetectionParams& params, int32_t seed)
{
    RingWorkspace workspace;
    gather_rings(view, params.filter_table, seed, workspace);
    return std::move(workspace.rings);
}

void gather_rings(const MeshView& view, const std::vector<FilterSpec>& filters, int32_t seed, RingWorkspace& workspace)
{
    gather_rings_in_place(view, filters, seed, workspace);
    workspace.rings.itervec.assign(workspace.list.begin(),
                                   workspace.list.begin() + static_cast<std::ptrdiff_t>(workspace.gathered));
}

void gather_rings_in_place(const MeshView& view, const std::vector<FilterSpec>& filters, int32_t seed,
                           RingWorkspace& workspace)
{
    const int32_t filter_count = static_cast<int32_t>(filters.size());
    const int32_t vertex_count = view.vertex_count();
    workspace.visited.start(vertex_count);

    RingNeighbourhood& rings = workspace.rings;
    rings.pos_stop.assign(filters.size(), 0);
    rings.has_range.assign(filters.size(), 0);
    rings.first_filter = 0;
    rings.invalid_neighbour = false;
    rings.itervec.clear();
    workspace.gathered = 0;
    if (workspace.list.size() < 256)
        workspace.list.resize(256);
    const size_t degree = static_cast<size_t>(view.end(seed) - view.begin(seed));
    std::vector<RingEntry>& waiting = workspace.waiting;
    if (waiting.size() < degree + 256)
        waiting.resize(degree + 256);

    workspace.visited.visit(seed);
    const float* seed_point = view.point(seed);

    // First ring, into the waiting entries: the bucket index is set once and carried from one
    // neighbour to the next, so a far first neighbour sends nearer later ones to its bucket, and
    // a neighbour outside every filter ends the ring.
    size_t first_ring = 0;
    int32_t bucket_index = 0;
    for (const int32_t* it = view.begin(seed); it != view.end(seed); ++it) {
        const int32_t neighbour = *it;
        if (neighbour < 0 || neighbour >= vertex_count) {
            rings.invalid_neighbour = true;
            return;
        }
        const float distance = point_distance(seed_point, view.point(neighbour));
        while (bucket_index < filter_count) {
            if (distance < filters[bucket_index].radius) {
                waiting[first_ring++] = {1, bucket_index, distance, neighbour};
                workspace.visited.visit(neighbour);
                break;
            }
            ++bucket_index;
        }
    }

#ifdef MORAQUIN_SSE2_BANDS
    if (SortedBands<3>::usable(filters)) {
        gather_bands<SortedBands<3>, WaitingBandBits>(view, SortedBands<3>(filters), filter_count, seed, workspace,
                                                      first_ring);
        return;
    }
    if (SortedBands<4>::usable(filters)) {
        gather_bands<SortedBands<4>, WaitingBandBits>(view, SortedBands<4>(filters), filter_count, seed, workspace,
                                                      first_ring);
        return;
    }
#endif
    if (filter_count <= 32)
        gather_bands<SearchedBands, WaitingBandBits>(view, SearchedBands(filters), filter_count, seed, workspace,
                                                     first_ring);
    else
        gather_bands<SearchedBands, WaitingBandMinimum>(view, SearchedBands(filters), filter_count, seed, workspace,
                                                        first_ring);
}

}  // namespace moraquin
