#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// A visited set over the vertices of a mesh, reused from one walk to the next: a one-byte
// generation stamp per vertex. Starting a walk moves to the next generation, and the stamps are
// cleared only once in 255 walks, so a start costs almost nothing proportional to the mesh.
class VisitStamps {
public:
    // Empties the set for a mesh of `vertex_count` vertices.
    void start(int32_t vertex_count)
    {
        if (stamps_.size() != static_cast<size_t>(vertex_count)) {
            stamps_.assign(static_cast<size_t>(vertex_count), 0);
            generation_ = 0;
        }
        if (++generation_ == 0) {
            std::fill(stamps_.begin(), stamps_.end(), 0);
            generation_ = 1;
        }
    }
    bool visited(int32_t vertex) const { return stamps_[static_cast<size_t>(vertex)] == generation_; }
    void visit(int32_t vertex) { stamps_[static_cast<size_t>(vertex)] = generation_; }

    // For loops that test and set stamps through plain pointers.
    uint8_t* data() { return stamps_.data(); }
    uint8_t generation() const { return generation_; }

private:
    std::vector<uint8_t> stamps_;
    uint8_t generation_ = 0;
};
