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
// walk, so that the stamps the walk writes cannot make the compiler read them again.
class NeighbourWalk {
public:
    NeighbourWalk(const MeshView& view, const VisitStamp* stamps, VisitStamp generation)
        : rows_(view.rows()),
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
        uint32_t fresh = 0;
        for (int i = 0; i < NeighbourRow::short_width; ++i)
            fresh |= static_cast<uint32_t>(stamps_[row[i]] != generation_) << i;
        if (row_length > NeighbourRow::short_width)
            for (int i = NeighbourRow::short_width; i < NeighbourRow::width; ++i)
                fresh |= static_cast<uint32_t>(stamps_[row[i]] != generation_) << i;
        if (fresh != 0)
            meet_row(row, fresh);
    }

private:
    const NeighbourRow* rows_;
    const uint8_t* row_lengths_;
    const uint32_t* offsets_;
    const int32_t* adjacency_;
    uint32_t vertex_count_;
    const VisitStamp* stamps_;
    VisitStamp generation_;
};

}  // namespace moraquin
