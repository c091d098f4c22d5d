#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/parallel.h"

using namespace moraquin;

namespace {

// Work of uneven length, so that later indices often finish before earlier ones.
int32_t uneven_work(int32_t index)
{
    volatile int32_t sink = 0;
    for (int32_t step = 0; step < (index * 7919) % 20000; ++step)
        sink = sink + step;
    return index + 1;
}

TEST(ForEachIndexInOrder, ReportsEveryIndexOnceInOrderOnTheCallerAfterItsCompute)
{
    // Each worker count twice: the second round finds the workers already started, so the
    // calling thread takes its share of the indices from the first.
    for (int threads : {1, 3, 3, 8, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const int32_t count = 3000;
        std::vector<int32_t> results(count, 0);
        std::atomic<int> largest_worker{0};
        std::vector<int32_t> reported;
        int32_t early_reports = 0;
        bool off_caller = false;
        const std::thread::id caller = std::this_thread::get_id();
        for_each_index_in_order(
            count, threads,
            [&](int32_t index, int worker) {
                results[index] = uneven_work(index);
                int seen = largest_worker.load();
                while (worker > seen && !largest_worker.compare_exchange_weak(seen, worker)) {
                }
            },
            [&](int32_t index) {
                off_caller = off_caller || std::this_thread::get_id() != caller;
                early_reports += results[index] != index + 1 ? 1 : 0;
                reported.push_back(index);
            });
        EXPECT_EQ(early_reports, 0) << "indices reported before their compute finished";
        EXPECT_FALSE(off_caller);
        EXPECT_LT(largest_worker.load(), threads);
        ASSERT_EQ(reported.size(), static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(reported[i], i);
    }
}

// A fault in a worker (or in the caller's report) must not leave the parallel region, which would
// end the process: the loop stops handing out indices, reports nothing more, and rethrows the
// fault on the calling thread.
TEST(ForEachIndexInOrder, FaultStopsTheLoopAndIsRethrownOnTheCaller)
{
    struct Case {
        const char* where;
        bool in_compute;
    };
    const Case cases[] = {{"compute", true}, {"report", false}};
    for (const Case& c : cases) {
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(::testing::Message() << c.where << ", threads " << threads);
            const int32_t count = 5000, faulty = 1234;
            std::atomic<int32_t> computed{0};
            std::vector<int32_t> reported;
            bool caught = false;
            try {
                for_each_index_in_order(
                    count, threads,
                    [&](int32_t index, int) {
                        if (c.in_compute && index == faulty)
                            throw std::runtime_error("fault at " + std::to_string(index));
                        uneven_work(index % 50);
                        computed.fetch_add(1);
                    },
                    [&](int32_t index) {
                        if (!c.in_compute && index == faulty)
                            throw std::runtime_error("fault at " + std::to_string(index));
                        reported.push_back(index);
                    });
            } catch (const std::runtime_error& error) {
                caught = true;
                EXPECT_STREQ(error.what(), "fault at 1234");
            }
            EXPECT_TRUE(caught);
            // Reports stay in order and stop before the fault; one worker stops right at it.
            ASSERT_LE(reported.size(), static_cast<size_t>(faulty));
            for (size_t i = 0; i < reported.size(); ++i)
                ASSERT_EQ(reported[i], static_cast<int32_t>(i));
            if (threads == 1) {
                EXPECT_EQ(computed.load(), c.in_compute ? faulty : faulty + 1);
            }
        }
    }
}

// The ranges cover every index once, whatever the counts; the first error reaches the caller.
TEST(ForEachRange, CoversEveryIndexOnceAndRethrowsAnError)
{
    struct Case {
        int64_t count;
        int workers;
    };
    for (const Case c : {Case{0, 4}, Case{1, 8}, Case{5, 8}, Case{1000, 1}, Case{1000, 3}, Case{100003, 16}}) {
        SCOPED_TRACE(std::to_string(c.count) + " indices, " + std::to_string(c.workers) + " workers");
        std::vector<std::atomic<int>> met(static_cast<size_t>(c.count));
        for_each_range(c.count, c.workers, [&](int64_t begin, int64_t end) {
            ASSERT_LT(begin, end);
            for (int64_t i = begin; i < end; ++i)
                met[static_cast<size_t>(i)].fetch_add(1);
        });
        for (const auto& times : met)
            ASSERT_EQ(times.load(), 1);
        if (c.count > 1) {
            auto failing = [](int64_t begin, int64_t) {
                if (begin == 0)
                    throw std::runtime_error("first range");
            };
            EXPECT_THROW(for_each_range(c.count, c.workers, failing), std::runtime_error);
        }
    }
}

// Touching pages writes zeros inside the range only, whatever its alignment and length, and a
// vector given touched room keeps what it holds and grows to the requested size as usual.
TEST(TouchPages, WritesOnlyInsideTheRangeAndKeepsTheVectorsContents)
{
    struct Case {
        size_t offset;
        size_t bytes;
        int threads;
    };
    std::vector<unsigned char> buffer(3 << 20);
    for (const Case c : {Case{0, 0, 8}, Case{5, 1, 8}, Case{4095, 2, 8}, Case{7, 1 << 20, 1}, Case{7, (2 << 20) + 3, 8},
                         Case{4096, 2 << 20, 16}}) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.bytes) + ", " + std::to_string(c.threads));
        std::fill(buffer.begin(), buffer.end(), 0xab);
        touch_pages(buffer.data() + c.offset, c.bytes, c.threads);
        for (size_t i = 0; i < buffer.size(); ++i) {
            if (i < c.offset || i >= c.offset + c.bytes) {
                ASSERT_EQ(buffer[i], 0xab) << "byte " << i << " outside the range";
            }
        }
        // A range worth several workers has every page it reaches written, the last one too.
        if (c.bytes >= (1 << 20) && c.threads > 1 && hardware_threads() > 1) {
            const uintptr_t start = reinterpret_cast<uintptr_t>(buffer.data() + c.offset);
            for (size_t i = c.offset; i < c.offset + c.bytes; ++i) {
                const bool page_start = (start + (i - c.offset)) % 4096 == 0;
                if (i == c.offset || page_start) {
                    ASSERT_EQ(buffer[i], 0) << "byte " << i << ", the first of its page in the range";
                }
            }
        }
    }

    for (const int threads : {1, 4}) {
        std::vector<int32_t> values = {3, 1, 4, 1, 5};
        reserve_touched(values, 1 << 20, threads);
        EXPECT_GE(values.capacity(), size_t{1} << 20);
        EXPECT_EQ(values, (std::vector<int32_t>{3, 1, 4, 1, 5}));
        values.resize(1 << 20);
        EXPECT_EQ(values[5], 0);
        EXPECT_EQ(values.back(), 0);
        const int32_t* storage = values.data();
        reserve_touched(values, 10, threads);
        EXPECT_EQ(values.data(), storage) << "room it has already is left as it is";
    }
}

TEST(ForEachIndexInOrder, NoIndexCallsNothing)
{
    int calls = 0;
    for_each_index_in_order(
        0, 4, [&](int32_t, int) { ++calls; }, [&](int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace

namespace {

// Sets (or, with null, removes) a variable of the environment for its lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            previous_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

// A worker costs a workspace with a mark per mesh vertex: never more of them than the hardware
// runs at once, whatever the caller asks.
TEST(WorkerCount, OneToTheHardwareThreads)
{
    const ScopedVariable moraquin("MORAQUIN_THREADS", nullptr);
    const ScopedVariable openmp("OMP_NUM_THREADS", nullptr);
    const int hardware = worker_count(0);
    ASSERT_GE(hardware, 1);
    EXPECT_EQ(hardware, hardware_threads());
    EXPECT_EQ(worker_count(1), 1);
    EXPECT_EQ(worker_count(hardware), hardware);
    EXPECT_EQ(worker_count(hardware + 1), hardware);
    EXPECT_EQ(worker_count(65536), hardware);
    EXPECT_EQ(worker_count(-3), hardware);
}

TEST(WorkerCount, ThreadVariableTextGivesAPositiveCountOrNone)
{
    struct Case {
        const char* text;
        int count;
    };
    const Case cases[] = {
        {nullptr, 0}, {"", 0},    {"4", 4},         {" 3 ", 3},   {"4,2", 4},
        {"2, 1", 2},  {"0", 0},   {"-2", 0},        {"+2", 0},    {"two", 0},
        {"3x", 0},    {"3.5", 0}, {"65536", 65536}, {"65537", 0}, {"99999999999999999999", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thread_count_from_text(c.text), c.count) << (c.text != nullptr ? c.text : "null");
}

// Front ends give 0 when the user names no count: the environment decides, MORAQUIN_THREADS first.
TEST(WorkerCount, EnvironmentChoosesWhenTheCallerDoesNot)
{
    const int hardware = hardware_threads();
    if (hardware < 3)
        GTEST_SKIP() << "needs 3 hardware threads";
    struct Case {
        const char* moraquin;
        const char* openmp;
        int requested;
        int expected;
    };
    const Case cases[] = {
        {nullptr, "2", 0, 2},
        {"1", "2", 0, 1},
        {"junk", "2", 0, 2},
        {nullptr, "2,1", 0, 2},
        {"2", nullptr, -1, 2},
        {"2", "1", 3, 3},
        {"100000", nullptr, 0, hardware},
        {nullptr, "0", 0, hardware},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.moraquin ? c.moraquin : "unset") << " / "
                                          << (c.openmp ? c.openmp : "unset") << ", asked " << c.requested);
        const ScopedVariable moraquin("MORAQUIN_THREADS", c.moraquin);
        const ScopedVariable openmp("OMP_NUM_THREADS", c.openmp);
        EXPECT_EQ(worker_count(c.requested), c.expected);
    }
}

}  // namespace
