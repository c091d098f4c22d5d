#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace moraquin {

// An allocator whose vectors leave the elements of a resize default-initialised, which for plain
// structs means not written at all. For large arrays that a parallel loop writes whole right
// after: their pages are then first touched by the workers that fill them, instead of being
// zeroed page by page on the calling thread while the workers wait.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };

    UninitialisedAllocator() noexcept = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }

    template <class U>
    void construct(U* place) noexcept(noexcept(::new (static_cast<void*>(place)) U))
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// A vector of elements that a loop writes whole after a resize (see UninitialisedAllocator).
template <class T>
using FilledLaterVector = std::vector<T, UninitialisedAllocator<T>>;

}  // namespace moraquin
