#include "host/host_console.h"

#include <iostream>

HostConsoleBuffer::~HostConsoleBuffer()
{
    sync();
}

HostConsoleBuffer::int_type HostConsoleBuffer::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return traits_type::not_eof(character);
    if (in_sink_)
        return passthrough_ != nullptr ? passthrough_->sputc(traits_type::to_char_type(character)) : character;
    pending_.push_back(traits_type::to_char_type(character));
    return character;
}

std::streamsize HostConsoleBuffer::xsputn(const char* text, std::streamsize count)
{
    if (in_sink_)
        return passthrough_ != nullptr ? passthrough_->sputn(text, count) : count;
    pending_.append(text, static_cast<size_t>(count));
    return count;
}

int HostConsoleBuffer::sync()
{
    if (in_sink_)
        return passthrough_ != nullptr ? passthrough_->pubsync() : 0;
    if (!pending_.empty()) {
        // The sink takes zero-terminated text: a zero byte in the output would cut it short. A
        // console that fails loses the text; it must never end the call (this also runs in
        // destructors).
        std::string text;
        text.swap(pending_);
        in_sink_ = true;
        try {
            sink_(text.c_str());
        } catch (...) {
        }
        in_sink_ = false;
    }
    return 0;
}

ScopedConsoleRedirect::ScopedConsoleRedirect(HostConsoleBuffer::Sink sink)
    : buffer_(sink, std::cout.rdbuf()), previous_out_(std::cout.rdbuf()), previous_err_(std::cerr.rdbuf())
{
    std::cout.flush();
    std::cout.rdbuf(&buffer_);
    std::cerr.rdbuf(&buffer_);
}

ScopedConsoleRedirect::~ScopedConsoleRedirect()
{
    buffer_.pubsync();
    std::cout.rdbuf(previous_out_);
    std::cerr.rdbuf(previous_err_);
}
