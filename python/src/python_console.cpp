#include "python_console.h"

#include <iostream>

namespace {

std::mutex& console_mutex()
{
    static std::mutex mutex;
    return mutex;
}

constexpr auto signal_check_interval = std::chrono::milliseconds(100);

}  // namespace

PythonConsoleBuffer::~PythonConsoleBuffer()
{
    sync();
}

PythonConsoleBuffer::int_type PythonConsoleBuffer::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return traits_type::not_eof(character);
    if (!write_.is_none())
        pending_.push_back(traits_type::to_char_type(character));
    return character;
}

std::streamsize PythonConsoleBuffer::xsputn(const char* text, std::streamsize count)
{
    if (!write_.is_none())
        pending_.append(text, static_cast<size_t>(count));
    return count;
}

int PythonConsoleBuffer::sync()
{
    if (pending_.empty())
        return 0;
    std::string text;
    text.swap(pending_);
    py::gil_scoped_acquire gil;
    try {
        // Invalid UTF-8 (a file name in another encoding) is replaced rather than refused.
        write_(py::reinterpret_steal<py::str>(
            PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace")));
    } catch (py::error_already_set&) {
    }
    return 0;
}

ConsoleRoute::ConsoleRoute(std::streambuf* out, std::streambuf* err)
    : lock_(console_mutex()), previous_out_(std::cout.rdbuf()), previous_err_(std::cerr.rdbuf())
{
    std::cout.flush();
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
}

ConsoleRoute::~ConsoleRoute()
{
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(previous_out_);
    std::cerr.rdbuf(previous_err_);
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

void StageWatch::seen(int32_t vertex)
{
    const size_t done = static_cast<size_t>(vertex - first_) + 1;
    const bool report = !progress_.is_none() && (done % interval_ == 0 || done == total_);
    const auto now = std::chrono::steady_clock::now();
    const bool check = now - last_check_ >= signal_check_interval;
    if (!report && !check)
        return;
    py::gil_scoped_acquire gil;
    if (check) {
        last_check_ = now;
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
    if (report)
        progress_(stage_, done, total_);
}
