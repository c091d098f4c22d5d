#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace moraquin {

// One vertex's mark in a VisitStamps set. A type of its own rather than a byte: stores through a
// byte may alias anything, so loops that mark vertices would reload every pointer and bound.
enum class VisitStamp : uint8_t {};

// A visited set over the vertices of a mesh, reused from one walk to the next: a one-byte
// generation stamp per vertex, plus one for the index vertex_count, which every walk counts as
// visited (the padding of MeshView's neighbour rows). Starting a walk moves to the next
// generation, and the stamps are cleared only once in 255 walks, so a start costs almost nothing
// proportional to the mesh. No stamp is ever above the generation (every stamp written is the
// generation, and they are cleared when it wraps), so a walk may read "not met" as "below it".
class VisitStamps {
public:
    // Empties the set for a mesh of `vertex_count` vertices.
    void start(int32_t vertex_count)
    {
        const size_t size = static_cast<size_t>(vertex_count) + 1;
        if (stamps_.size() != size) {
            stamps_.assign(size, VisitStamp{0});
            generation_ = 0;
        }
        if (++generation_ == 0) {
            std::fill(stamps_.begin(), stamps_.end(), VisitStamp{0});
            generation_ = 1;
        }
        stamps_.back() = generation();
    }
    bool visited(int32_t vertex) const { return stamps_[static_cast<size_t>(vertex)] == generation(); }
    void visit(int32_t vertex) { stamps_[static_cast<size_t>(vertex)] = generation(); }

    // For loops that test and set stamps through plain pointers.
    VisitStamp* data() { return stamps_.data(); }
    VisitStamp generation() const { return static_cast<VisitStamp>(generation_); }

private:
    std::vector<VisitStamp> stamps_;
    uint8_t generation_ = 0;
};

}  // namespace moraquin
