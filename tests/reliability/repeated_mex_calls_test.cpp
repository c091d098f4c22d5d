// The module lives inside the user's MATLAB session for as long as it runs: call after call, the
// successful ones and those that end in an error, must leave neither arrays nor heap behind.
// Heap blocks are counted through operator new here; the sanitizer build checks the same calls
// with LeakSanitizer instead, and scripts/reliability.sh runs them under valgrind.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "fixtures.h"
#include "hostless/hostless_mex.h"

using namespace moraquin;

namespace {

using hostless::matrix;
using hostless::row;
using hostless::text;

// A row of the table that the test runs: what to pass, how many outputs to ask for and the
// expected end. `fails` also settles the output count, none for a failed call and six for a
// successful one.
struct Call {
    const char* what;
    int outputs;
    // A factory rather than finished arrays, so each run of the row builds its own inputs and
    // drops them afterwards, and the table itself holds no array while allocations are counted.
    std::function<std::vector<hostless::ArrayPtr>()> inputs;
    bool fails;
    bool in_memory = false;  // MoraquinMesh rather than the file call
};

// The rows only name their files. The test has to create grid.off, folder.off and endless.ply in
// `directory` before running them, and missing.off must stay absent.
std::vector<Call> calls_of_a_session(const std::string& directory)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The closures run long after this function has returned, so they capture the strings by
    // value; references would dangle.
    auto two = [directory](const std::string& name) {
        return [directory, name] {
            std::vector<hostless::ArrayPtr> in;
            in.push_back(text(directory));
            in.push_back(text(name));
            return in;
        };
    };
    auto with = [directory](std::function<hostless::ArrayPtr()> third, bool diagnostics) {
        return [directory, third, diagnostics] {
            std::vector<hostless::ArrayPtr> in;
            in.push_back(text(directory));
            in.push_back(text("grid.off"));
            in.push_back(third());
            // The fourth input can only follow a third, which is why this helper always takes one.
            if (diagnostics)
                in.push_back(row({0}));
            return in;
        };
    };
    // "five outputs" passes the same inputs as the first row, so the output count alone must make
    // it fail.
    return {
        {"two inputs", 6, two("grid.off"), false},
        {"seven parameters and the diagnostic files", 6,
         with(
             [] {
                 return row({0.004, 0.6, 0.04, 30, 0.3, 0.05, 4});
             },
             true),
         false},
        {"one input", 6,
         [directory] {
             std::vector<hostless::ArrayPtr> in;
             in.push_back(text(directory));
             return in;
         },
         true},
        {"five outputs", 5, two("grid.off"), true},
        {"directory not text", 6,
         [] {
             std::vector<hostless::ArrayPtr> in;
             in.push_back(row({1}));
             in.push_back(text("grid.off"));
             return in;
         },
         true},
        {"parameter vector of two values", 6,
         with(
             [] {
                 return row({1, 2});
             },
             false),
         true},
        {"NaN parameter", 6, with([nan] { return row({nan}); }, false), true},
        {"missing mesh", 6, two("missing.off"), true},
        {"directory as the mesh", 6, two("folder.off"), true},
        {"PLY header without end_header", 6, two("endless.ply"), true},
    };
}

// MoraquinMesh calls on two unit squares side by side with unshared vertices: welded, refused.
std::vector<Call> in_memory_calls()
{
    // Three values per vertex: vertices 2 and 5 coincide at (1, 0, 0), and 3 and 8 at (1, 1, 0),
    // which gives welding two pairs to merge.
    const std::vector<double> points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0};
    const std::vector<double> faces = {1, 2, 3, 3, 4, 1, 5, 6, 7, 7, 8, 5};
    auto inputs = [points, faces](std::vector<double> face_values, std::function<hostless::ArrayPtr()> weld) {
        return [points, face_values, weld] {
            std::vector<hostless::ArrayPtr> in;
            in.push_back(matrix(3, 8, points));
            // One column per triangle: the 12 values of `faces` make a 3 by 4 matrix.
            in.push_back(matrix(3, face_values.size() / 3, face_values));
            in.push_back(row({}));
            in.push_back(weld());
            return in;
        };
    };
    std::vector<double> outside = faces;
    // Numbering starts at 1, so this turns the second triangle from (3, 4, 1) into (3, 9, 1) while
    // only 8 vertices exist.
    outside[4] = 9;
    return {
        {"in memory, welded", 6, inputs(faces, [] { return row({1}); }), false, true},
        {"in memory, a face past the last vertex", 6, inputs(outside, [] { return row({}); }), true, true},
        {"in memory, weld flag text", 6, inputs(faces, [] { return text("yes"); }), true, true},
    };
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define MORAQUIN_COUNTS_HEAP_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORAQUIN_COUNTS_HEAP_BLOCKS 0
#endif
#endif
#ifndef MORAQUIN_COUNTS_HEAP_BLOCKS
// Reached when neither test above found the address sanitizer. `__has_feature` sits in an #if of
// its own because a preprocessor without it could not parse the call within a combined condition.
#define MORAQUIN_COUNTS_HEAP_BLOCKS 1
#endif

#if MORAQUIN_COUNTS_HEAP_BLOCKS
// Every other plain form of new and delete (arrays, sized, nothrow) goes through these two.
namespace {
std::atomic<long> live_heap_blocks{0};
}
// Takes its memory from malloc, which may return null for size 0; asking for one byte keeps that
// from looking like exhausted memory. The block is counted only once it exists, so a throw leaves
// the count unchanged.
void* operator new(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    live_heap_blocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}
void operator delete(void* block) noexcept
{
    // Deleting null is legal and was never counted, so it must not lower the count.
    if (block != nullptr) {
        live_heap_blocks.fetch_sub(1, std::memory_order_relaxed);
        std::free(block);
    }
}
void operator delete(void* block, std::size_t) noexcept
{
    // Forwards instead of counting here, so a block is subtracted once.
    operator delete(block);
}
#endif

TEST(RepeatedMexCalls, SuccessesAndFailuresLeaveNoArrayAndNoHeapBehind)
{
    fixtures::ScopedTempDir dir;
    MyMesh grid;
    fixtures::build_grid(grid, 8, 8, 0.1f, [](float x, float y) { return x * x - y * y; });
    std::vector<std::array<float, 3>> points;
    for (auto vertex : grid.trimesh.vertices()) {
        const auto& p = grid.trimesh.point(vertex);
        points.push_back({p[0], p[1], p[2]});
    }
    std::vector<std::array<int, 3>> triangles;
    for (int f = 0; f < static_cast<int>(grid.trimesh.n_faces()); ++f) {
        const auto corners = grid.face_vertex_indices(f).second;
        triangles.push_back({corners[0], corners[1], corners[2]});
    }
    fixtures::write_off("grid.off", points, triangles);
    // A directory with a mesh extension, so its name alone gives no ground for refusal.
    std::filesystem::create_directory("folder.off");
    fixtures::write_file("endless.ply", "ply\nformat ascii 1.0\nelement vertex 3\n");

    std::vector<Call> calls = calls_of_a_session(dir.path().string());
    for (Call& call : in_memory_calls())
        calls.push_back(std::move(call));
    // Taken before the warm-up, unlike the heap count, so arrays left by the first session show
    // too.
    const size_t arrays_before = hostless::live_allocations();
    auto session = [&] {
        for (const Call& call : calls) {
            SCOPED_TRACE(call.what);
            // Owns the inputs until the iteration ends; `pointers` merely borrows them, so `in`
            // has to outlive the call.
            const std::vector<hostless::ArrayPtr> in = call.inputs();
            std::vector<const mxArray*> pointers;
            for (const auto& array : in)
                pointers.push_back(array.get());
            fixtures::CaptureConsole console;
            const hostless::CallResult result =
                call.in_memory ? hostless::call_mesh(call.outputs, pointers) : hostless::call(call.outputs, pointers);
            EXPECT_EQ(result.failed, call.fails) << result.error;
            EXPECT_EQ(result.outputs.size(), call.fails ? 0u : 6u);
            // Checked per call, so the trace names the culprit; the totals after the loop cover
            // the sessions as a whole.
            EXPECT_EQ(result.leaked_allocations, 0u);
            EXPECT_TRUE(result.console_restored);
        }
    };
    // The first session warms up what lives for the process (stream locales, reader registries).
    session();
#if MORAQUIN_COUNTS_HEAP_BLOCKS
    // Read after the warm-up, so blocks kept for the process are already included. GoogleTest
    // stores failed expectations on the heap, so a failure in a later session can upset this
    // comparison as well.
    const long blocks_before = live_heap_blocks.load();
#endif
    // A block lost on each run of a single row adds up to a difference of 5.
    for (int i = 0; i < 5; ++i)
        session();
    EXPECT_EQ(hostless::live_allocations(), arrays_before);
#if MORAQUIN_COUNTS_HEAP_BLOCKS
    // A mesh, a parameter record or a string left behind by one call would show here.
    EXPECT_EQ(live_heap_blocks.load(), blocks_before);
#endif
}
