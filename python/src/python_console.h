#pragma once

// The detector's console and its long stages as a Python caller sees them: the text goes to a
// Python callable, progress to a Python callback, and Ctrl-C stops a stage.

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <streambuf>
#include <string>

#include "common/parallel.h"

namespace py = pybind11;

// A stream buffer that hands its text to `write(text)` (sys.stdout.write, say) whenever the
// stream is flushed and when it is destroyed, taking the GIL for it; with None the text is
// dropped without touching Python. Made and destroyed with the GIL held; written by one thread
// at a time. What `write` raises is dropped: a console must never end a detection.
class PythonConsoleBuffer : public std::streambuf {
public:
    explicit PythonConsoleBuffer(py::object write) : write_(std::move(write)) {}
    ~PythonConsoleBuffer() override;
    PythonConsoleBuffer(const PythonConsoleBuffer&) = delete;
    PythonConsoleBuffer& operator=(const PythonConsoleBuffer&) = delete;

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    py::object write_;
    std::string pending_;
};

// For its lifetime std::cout and std::cerr write into `out` and `err`, and every other
// detection of the process that prints waits for it: the two streams belong to the process.
// Made with the GIL released, so that a waiting thread never holds it.
class ConsoleRoute {
public:
    ConsoleRoute(std::streambuf* out, std::streambuf* err);
    ~ConsoleRoute();
    ConsoleRoute(const ConsoleRoute&) = delete;
    ConsoleRoute& operator=(const ConsoleRoute&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    std::streambuf* previous_out_;
    std::streambuf* previous_err_;
};

// Watches a long stage over vertices [first, first + total) from the calling thread, which runs
// it with the GIL released: hands every `interval`-th vertex and the last to
// progress(stage, done, total) (when progress is not None) and, about ten times a second, lets
// Python run its signal handlers. What either raises stops the stage and reaches the caller as
// the Python exception. Made and destroyed with the GIL held.
class StageWatch {
public:
    StageWatch(py::object progress, const char* stage, size_t interval, size_t total, int32_t first = 0);

    // The observer for the stage function; valid while the watch lives.
    IndexObserver observer();

private:
    void seen(int32_t vertex);

    py::object progress_;
    py::str stage_;
    size_t interval_;
    size_t total_;
    int32_t first_;
    std::chrono::steady_clock::time_point last_check_;
};
