#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace moraquin {

// The hardware threads OpenMP reports (1 in a build without OpenMP).
int hardware_threads();

// The worker count that the text of a variable such as OMP_NUM_THREADS asks for: a whole
// positive decimal number, blanks around it allowed, or the first entry of a list ("4,2"). 0 for
// null, empty or any other text.
int thread_count_from_text(const char* text);

// The count the environment asks for when the caller names none: MORAQUIN_THREADS, else
// OMP_NUM_THREADS (each read as thread_count_from_text does); 0 when neither asks for one.
int threads_from_environment();

// Why the environment's thread count is not used, when MORAQUIN_THREADS or OMP_NUM_THREADS is
// set to a text that is not a count ("abc"); empty otherwise.
std::string environment_threads_problem();

// Number of worker threads for `requested`: a positive count up to the hardware threads (more
// gets every hardware thread); 0 or less takes threads_from_environment(), or every hardware
// thread when the environment asks for none.
int worker_count(int requested);

// Index of the calling worker inside a parallel region, 0 outside one.
int worker_index();

// Workers for a loop of `count` light items on up to worker_count(threads): at most one per
// `items_per_worker`. A parallel region ends only once every worker in it has started and
// finished, and on a loaded or virtual machine a worker can start milliseconds late: a loop of
// a few milliseconds pays only with workers that each have a share worth that wait.
inline int light_loop_workers(int64_t count, int64_t items_per_worker, int threads)
{
    const int64_t useful = std::max<int64_t>(1, count / std::max<int64_t>(1, items_per_worker));
    return static_cast<int>(std::min<int64_t>(useful, worker_count(threads)));
}

// Runs body(begin, end) over consecutive ranges that together cover [0, count), each once, on up
// to `workers` threads, the calling thread among them. For loops whose every index writes only
// its own outputs, so that any split gives the same results. The ranges are taken in turn, about
// eight per worker: a worker the system starts late (a loaded machine) finds the others have
// taken its share instead of holding up the loop. What a body throws stops no range already
// taken; the first exception is rethrown on the calling thread once every worker is done.
template <class Body>
void for_each_range(int64_t count, int workers, Body&& body)
{
    if (count <= 0)
        return;
    const int64_t threads = std::clamp<int64_t>(workers, 1, count);
    if (threads == 1) {
        body(int64_t(0), count);
        return;
    }
    const int64_t range = std::max<int64_t>(1, count / (8 * threads));
    const int team = static_cast<int>(threads);
    struct alignas(64) Counter {
        std::atomic<int64_t> value{0};
    };
    Counter next;
    std::exception_ptr first_error;
    std::mutex error_mutex;
#ifdef _OPENMP
#pragma omp parallel num_threads(team)
#else
    (void)team;
#endif
    {
        try {
            for (int64_t begin = next.value.fetch_add(range, std::memory_order_relaxed); begin < count;
                 begin = next.value.fetch_add(range, std::memory_order_relaxed))
                body(begin, std::min(count, begin + range));
        } catch (...) {
            const std::lock_guard<std::mutex> lock(error_mutex);
            if (!first_error)
                first_error = std::current_exception();
        }
    }
    if (first_error)
        std::rethrow_exception(first_error);
}

// Writes a zero into every memory page that [begin, begin + bytes) reaches, on up to
// worker_count(threads) workers, so that the kernel maps those pages now. A page's first touch
// costs a fault of a few microseconds (2.7 us on the virtual machines we measure on), and a
// thread that fills a large array page by page pays them one after another; touched by the
// workers first, the faults are taken side by side. For storage that holds no object yet.
void touch_pages(void* begin, size_t bytes, int threads);

// Room in `vector` for `count` elements, its pages touched (touch_pages) beyond the elements it
// holds, in storage the allocator has handed out and no element lives in yet: a resize or assign
// up to `count` that follows writes memory the kernel has mapped. Nothing is done when the vector
// has that room already. Under AddressSanitizer the room is only reserved: the standard
// libraries' container annotations may mark it as not to be written.
template <class T, class Allocator>
void reserve_touched(std::vector<T, Allocator>& vector, size_t count, int threads)
{
    if (vector.capacity() >= count)
        return;
    vector.reserve(count);
#ifdef __SANITIZE_ADDRESS__
    (void)threads;
#else
    touch_pages(vector.data() + vector.size(), (vector.capacity() - vector.size()) * sizeof(T), threads);
#endif
}

// `vector` made `count` copies of `value`, as assign makes it, in storage whose pages the workers
// have touched first (reserve_touched): for a large array the calling thread fills.
template <class T, class Allocator>
void assign_touched(std::vector<T, Allocator>& vector, size_t count, int threads,
                    const typename std::vector<T, Allocator>::value_type& value = T())
{
    reserve_touched(vector, count, threads);
    vector.assign(count, value);
}

// Told of every index of a stage, in order, on the calling thread, once the stage is done with
// it; what it throws stops the stage.
using IndexObserver = std::function<void(int32_t index)>;

// Runs compute(index, worker) once for every index in [0, count) on up to `threads` workers,
// and report(index) on the calling thread for every index in ascending order, each once its
// compute has finished. `worker` is below `threads`, and the calling thread is worker 0.
// compute calls must touch disjoint data; report calls run one after another and may touch
// anything compute has written for indices up to their own.
//
// Workers take runs of consecutive indices, a quarter of an even share of what is left at a
// time (down to a few indices near the end, so that none waits long for the last): neighbouring
// indices share much of their data, which a worker then finds in its own cache, and their
// outputs, which often share a cache line, are mostly written by one worker. There is no
// barrier between runs: the calling thread reports whatever has finished each time it completes
// an index of its own, and the rest after the last one.
//
// An exception thrown by compute or report stops the loop: no worker takes another index, no
// further index is reported, and the first exception is rethrown on the calling thread once
// every worker has stopped. Letting it leave a worker would end the whole process.
template <class Compute, class Report>
void for_each_index_in_order(int32_t count, int threads, Compute&& compute, Report&& report)
{
#ifndef _OPENMP
    (void)threads;
#endif
    if (count <= 0)
        return;
    const int64_t workers = std::max(threads, 1);
    // The shortest run: small enough that every worker gets dozens of turns at the end.
    const int64_t least_run = std::clamp<int64_t>(count / (64 * workers), 1, 16);
    std::vector<std::atomic<uint8_t>> finished(static_cast<size_t>(count));
    // Every worker bumps the counter: it gets a cache line of its own, away from the caller's
    // locals that the workers read.
    struct alignas(64) Counter {
        std::atomic<int64_t> value{0};
    };
    Counter next_index;
    std::atomic<bool> failed{false};
    std::exception_ptr first_error;
    std::mutex error_mutex;
    auto fail = [&](std::exception_ptr error) {
        const std::lock_guard<std::mutex> lock(error_mutex);
        if (!first_error)
            first_error = error;
        failed.store(true, std::memory_order_release);
        // Indices past the end make every worker stop at its next turn.
        next_index.value.store(count, std::memory_order_relaxed);
    };
    int32_t next_report = 0;
    auto report_finished = [&] {
        while (next_report < count && !failed.load(std::memory_order_acquire) &&
               finished[next_report].load(std::memory_order_acquire))
            report(next_report++);
    };
#ifdef _OPENMP
#pragma omp parallel num_threads(threads)
#endif
    {
        const int worker = worker_index();
        try {
            int64_t first = next_index.value.load(std::memory_order_relaxed);
            while (first < count) {
                const int64_t run = std::max(least_run, (count - first) / (4 * workers));
                if (!next_index.value.compare_exchange_weak(first, first + run, std::memory_order_relaxed))
                    continue;
                const int32_t last = static_cast<int32_t>(std::min<int64_t>(count, first + run));
                for (int32_t index = static_cast<int32_t>(first); index < last; ++index) {
                    if (failed.load(std::memory_order_relaxed))
                        break;
                    compute(index, worker);
                    finished[index].store(1, std::memory_order_release);
                    if (worker == 0)
                        report_finished();
                }
                first = next_index.value.load(std::memory_order_relaxed);
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }
    if (!failed.load())
        report_finished();
    if (first_error)
        std::rethrow_exception(first_error);
}

// A text of `count` blocks in one pass: format(block, text) appends block `block` to an empty
// string on up to `threads` workers, and write(text) gets the blocks on the calling thread in
// block order, each as soon as it and those before it are done, then lets it go. The blocks not
// yet written are in memory instead of a second copy of the whole text; the text is the same
// for any thread count.
template <class Format, class Write>
void write_blocks_in_order(int32_t count, int threads, Format&& format, Write&& write)
{
    std::vector<std::string> texts(static_cast<size_t>(std::max(count, 0)));
    for_each_index_in_order(
        count, threads, [&](int32_t block, int) { format(block, texts[static_cast<size_t>(block)]); },
        [&](int32_t block) {
            std::string& text = texts[static_cast<size_t>(block)];
            write(static_cast<const std::string&>(text));
            std::string().swap(text);
        });
}

}  // namespace moraquin
