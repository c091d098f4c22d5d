#pragma once

// The detector's console and its long stages as a Python caller sees them: the text goes to a
// Python callable, progress to a Python callback, and Ctrl-C stops a stage.

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

#include "common/forwarding_buffer.h"
#include "common/parallel.h"
#include "pipeline/progress.h"

namespace moraquin {

namespace py = pybind11;

// Hands its text to `write(text)` (sys.stdout.write, say) whenever the stream is flushed and
// when it is destroyed, taking the GIL for it; with None the text is dropped without touching
// Python. Made and destroyed with the GIL held; written by one thread at a time.
class PythonConsoleBuffer : public ForwardingBuffer {
public:
    explicit PythonConsoleBuffer(py::object write) : write_(std::move(write)) {}
    ~PythonConsoleBuffer() override { sync(); }

protected:
    void deliver(const std::string& text) override;

private:
    py::object write_;
};

// A console stream over a PythonConsoleBuffer, for one detection.
class PythonConsole : public std::ostream {
public:
    explicit PythonConsole(py::object write) : std::ostream(nullptr), buffer_(std::move(write)) { rdbuf(&buffer_); }

private:
    PythonConsoleBuffer buffer_;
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
    // The same as a detection's progress callback, which is told of every few hundred vertices.
    ProgressCallback callback();

private:
    void seen(int32_t vertex);

    py::object progress_;
    py::str stage_;
    size_t interval_;
    size_t total_;
    int32_t first_;
    std::chrono::steady_clock::time_point last_check_;
};

}  // namespace moraquin
