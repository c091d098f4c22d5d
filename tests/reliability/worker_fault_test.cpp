// A fault inside a worker of the two heavy stages, such as memory running out, must reach the
// caller as the exception it is: the MEX module turns it into its error message and the MATLAB
// session goes on, the command line into exit status 1. Faults are planted through operator new,
// which fails the chosen allocation made inside a parallel region.

#include <gtest/gtest.h>

// operator new and delete below are malloc and free: a matching pair that GCC's check, seeing
// free inlined where the library's new would be, takes for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "cli/command_line.h"
#include "cli/detection_run.h"
#include "fixtures.h"
#include "hostless/hostless_mex.h"
#include "saliency/vertex_stage.h"
#include "selection/inhibition.h"

using namespace moraquin;

namespace {

// -1: no fault planted; otherwise the number of allocations inside parallel regions that still
// succeed before one fails.
std::atomic<long> allocations_before_fault{-1};

bool in_parallel_region()
{
#ifdef _OPENMP
    return omp_get_level() > 0;
#else
    return false;
#endif
}

// Plants a fault for its lifetime.
class PlantedFault {
public:
    explicit PlantedFault(long allocations_before) { allocations_before_fault.store(allocations_before); }
    ~PlantedFault() { allocations_before_fault.store(-1); }
    PlantedFault(const PlantedFault&) = delete;
    PlantedFault& operator=(const PlantedFault&) = delete;
};

#if defined(__SANITIZE_ADDRESS__)
#define MORAQUIN_PLANTS_FAULTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORAQUIN_PLANTS_FAULTS 0
#endif
#endif
#ifndef MORAQUIN_PLANTS_FAULTS
#define MORAQUIN_PLANTS_FAULTS 1
#endif

constexpr bool faults_can_be_planted()
{
#if defined(_OPENMP) && MORAQUIN_PLANTS_FAULTS
    return true;
#else
    return false;
#endif
}

// In the test's own body: GTEST_SKIP ends the function it is written in.
#define SKIP_WITHOUT_FAULT_PLANTING() \
    if (!faults_can_be_planted())     \
    GTEST_SKIP() << "faults are planted in OpenMP regions of builds without the address sanitizer"

struct LoadedBunny {
    MyMesh mesh;
    DetectionParams params;
    LoadedBunny()
    {
        fixtures::CaptureConsole quiet;
        EXPECT_TRUE(mesh.load_from_file(fixtures::sample_path("bunny.off"), params, std::cout));
    }
};

}  // namespace

#if MORAQUIN_PLANTS_FAULTS
void* operator new(std::size_t size)
{
    if (allocations_before_fault.load(std::memory_order_relaxed) >= 0 && in_parallel_region() &&
        allocations_before_fault.fetch_sub(1) == 0)
        throw std::bad_alloc();
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
void operator delete(void* block) noexcept
{
    if (block != nullptr)
        std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}
#endif

TEST(WorkerFault, HeavyStagesRethrowAWorkerFaultOnTheCaller)
{
    SKIP_WITHOUT_FAULT_PLANTING();
    LoadedBunny bunny;
    const MeshView& view = bunny.mesh.view();
    const int32_t n = view.vertex_count();
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        bunny.params.threads = threads;
        VertexNeighbourVector records(static_cast<size_t>(n));
        std::ostringstream console;
        {
            const PlantedFault fault(5000);
            EXPECT_THROW(compute_vertex_records(view, bunny.params, 0, n, records.data(), console), std::bad_alloc);
        }
        compute_vertex_records(view, bunny.params, 0, n, records.data(), console);
        const InhibitionInput input = inhibition_input(bunny.params, records);
        {
            // The region lists grow at the first vertices each worker takes.
            const PlantedFault fault(0);
            EXPECT_THROW(inhibit_range(view, bunny.params, bunny.mesh.bbox_diagonal, input, 0, n), std::bad_alloc);
        }
        EXPECT_NO_THROW(inhibit_range(view, bunny.params, bunny.mesh.bbox_diagonal, input, 0, n));
    }
}

TEST(WorkerFault, MexCallEndsInItsErrorAndTheNextCallWorks)
{
    SKIP_WITHOUT_FAULT_PLANTING();
    fixtures::ScopedTempDir directory;
    const auto samples = hostless::text(MORAQUIN_SAMPLES_DIR);
    const auto name = hostless::text("bunny.off");
    const size_t arrays_before = hostless::live_allocations();
    {
        const PlantedFault fault(5000);
        const hostless::CallResult failed = hostless::call(6, {samples.get(), name.get()});
        EXPECT_TRUE(failed.failed);
        EXPECT_EQ(failed.error, "Moraquin ran out of memory");
        EXPECT_TRUE(failed.outputs.empty());
        EXPECT_EQ(failed.leaked_allocations, 0u);
        EXPECT_TRUE(failed.console_restored);
    }
    EXPECT_EQ(hostless::live_allocations(), arrays_before);
    const hostless::CallResult next = hostless::call(6, {samples.get(), name.get()});
    ASSERT_FALSE(next.failed) << next.error;
    double salient = 0;
    for (double flag : hostless::values(next.outputs[5].get()))
        salient += flag;
    EXPECT_EQ(salient, 50.0);
}

TEST(WorkerFault, CommandLineExitsOneWithOneLine)
{
    SKIP_WITHOUT_FAULT_PLANTING();
    fixtures::ScopedTempDir directory;
    CommandLineOptions options;
    options.mesh_paths = {fixtures::sample_path("bunny.off")};
    options.quiet = true;
    fixtures::CaptureConsole console;
    int status = 0;
    {
        const PlantedFault fault(5000);
        status = run_detection(options);
    }
    EXPECT_EQ(status, exit_file_error);
    EXPECT_EQ(console.err(),
              "moraquin: out of memory while detecting the salient vertices of '" + options.mesh_paths[0] + "'\n");
    EXPECT_EQ(console.out().find("salient vertices:"), std::string::npos);
}
