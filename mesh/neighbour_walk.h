#pragma once

#include <cstdint>

#include "common/visit_stamps.h"
#include "mesh/MeshView.h"

namespace moraquin {

// Index of the lowest set bit of a non-zero word.
inline int lowest_bit(uint32_t word)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctz(word);
#else
    int index = 0;
    while (!(word & 1u)) {
        word >>= 1;
        ++index;
    }
    return index;
#endif
}

// One step of a walk over the mesh: the neighbours of an expanded vertex that the walk has not
// met yet, as the view's arrays give them. The arrays are held as raw pointers, taken once per
// walk, so that the stamps the walk writes cannot make the compiler read them again. The rows
// are read from `rows`, the view's rows alone (NeighbourRow) or with their positions
// (NeighbourRowPoints), whichever lines the walk reads anyway.
template <class Row>
class NeighbourWalk {
public:
    NeighbourWalk(const MeshView& view, const Row* rows, const VisitStamp* stamps, VisitStamp generation)
        : rows_(rows),
          row_lengths_(view.row_lengths()),
          offsets_(view.offsets()),
          adjacency_(view.neighbours()),
          vertex_count_(static_cast<uint32_t>(view.vertex_count())),
          stamps_(stamps),
          generation_(generation)
    {
    }

    // Calls room(count) with the most neighbours that may follow, then meet(neighbour) for every
    // neighbour of `vertex` inside the mesh whose stamp is not the walk's generation, in
    // circulation order. From the vertex's row, which new ones there are is settled for the whole
    // row before meet marks any (a row holds each vertex once), without a branch per neighbour;
    // the last two places are read only for a row longer than six. A wide vertex is walked from
    // the adjacency table, which meets the same vertices in the same order.
    template <class Room, class Meet>
    void expand(int32_t vertex, Room&& room, Meet&& meet) const
    {
        room(NeighbourRow::width);
        expand_rows(vertex, room, meet, [&](const int32_t* row, uint32_t fresh) {
            for (; fresh != 0; fresh &= fresh - 1)
                meet(row[lowest_bit(fresh)]);
        });
    }

    // The same, with the new neighbours of a row handed over at once: meet_row(row, fresh), where
    // bit i of fresh (never 0) says that row[i] is new; those are to be met in place order. The
    // neighbours of a wide vertex go to meet one by one, after room(count); for a row the caller
    // has room for NeighbourRow::width already.
    template <class Room, class Meet, class MeetRow>
    void expand_rows(int32_t vertex, Room&& room, Meet&& meet, MeetRow&& meet_row) const
    {
        const uint8_t row_length = row_lengths_[vertex];
        if (row_length == NeighbourRow::wide) {
            room(offsets_[vertex + 1] - offsets_[vertex]);
            for (uint32_t at = offsets_[vertex]; at < offsets_[vertex + 1]; ++at) {
                const int32_t neighbour = adjacency_[at];
                // Outside the mesh (unsigned: a negative index too) or met before.
                if (static_cast<uint32_t>(neighbour) < vertex_count_ && stamps_[neighbour] != generation_)
                    meet(neighbour);
            }
            return;
        }
        const int32_t* row = rows_[vertex].vertex;
        // The mask is built from the last place down, one place per shift, so that each place
        // costs a compare and an add with carry (stamps never exceed the generation: a stamp
        // below it is one not met).
        uint32_t fresh = 0;
        if (row_length > NeighbourRow::short_width)
            for (int i = NeighbourRow::width - 1; i >= NeighbourRow::short_width; --i)
                fresh = with_place(fresh, stamps_[row[i]]);
        for (int i = NeighbourRow::short_width - 1; i >= 0; --i)
            fresh = with_place(fresh, stamps_[row[i]]);
        if (fresh != 0)
            meet_row(row, fresh);
    }

private:
    // `fresh` shifted up by one place, with bit 0 set when `stamp` is not the walk's.
    uint32_t with_place(uint32_t fresh, const VisitStamp& stamp) const
    {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        asm("cmpb %[generation], %[stamp]\n\tadcl %[fresh], %[fresh]"
            : [fresh] "+r"(fresh)
            : [stamp] "m"(stamp), [generation] "q"(static_cast<uint8_t>(generation_))
            : "cc");
        return fresh;
#else
        return fresh + fresh + static_cast<uint32_t>(static_cast<uint8_t>(stamp) < static_cast<uint8_t>(generation_));
#endif
    }

    const Row* rows_;
    const uint8_t* row_lengths_;
    const uint32_t* offsets_;
    const int32_t* adjacency_;
    uint32_t vertex_count_;
    const VisitStamp* stamps_;
    VisitStamp generation_;
};

}  // namespace moraquin
