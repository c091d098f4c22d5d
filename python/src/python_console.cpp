/*
 * Passes console text to a Python callable, and turns a stage's per-vertex calls into progress
 * reports and signal checks. Both StageWatch hooks lead to seen, which takes the GIL only when a
 * report or check is due.
 */
#include "python_console.h"


using namespace moraquin;

namespace {

constexpr auto signal_check_interval = std::chrono::milliseconds(100);

}  // namespace

void PythonConsoleBuffer::deliver(const std::string& text)
{
    if (write_.is_none())
        return;
    py::gil_scoped_acquire gil;
    // Errors from write end here because the destructor's flush must not throw; the GIL, taken
    // outside the try, is still held while the exception is destroyed.
    try {
        // Invalid UTF-8 (a file name in another encoding) is replaced rather than refused.
        write_(py::reinterpret_steal<py::str>(
            PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace")));
    } catch (py::error_already_set&) {
    }
}

StageWatch::StageWatch(py::object progress, const char* stage, size_t interval, size_t total, int32_t first)
    : progress_(std::move(progress)),
      stage_(stage),
      interval_(interval),
      total_(total),
      first_(first),
      last_check_(std::chrono::steady_clock::now())
{
}

IndexObserver StageWatch::observer()
{
    return [this](int32_t vertex) { seen(vertex); };
}

ProgressCallback StageWatch::callback()
{
    // Turns the count back into the last vertex done: with first_ 100, done 256 gives vertex 355,
    // from which seen recovers 256.
    return [this](Stage, size_t done, size_t) { seen(first_ + static_cast<int32_t>(done) - 1); };
}

void StageWatch::seen(int32_t vertex)
{
    const size_t done = static_cast<size_t>(vertex - first_) + 1;
    // A nonzero interval_ is required once progress is set.
    const bool report = !progress_.is_none() && (done % interval_ == 0 || done == total_);
    const auto now = std::chrono::steady_clock::now();
    const bool check = now - last_check_ >= signal_check_interval;
    if (!report && !check)
        return;
    py::gil_scoped_acquire gil;
    if (check) {
        last_check_ = now;
        // Nonzero means a handler raised.
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
    if (report)
        progress_(stage_, done, total_);
}
