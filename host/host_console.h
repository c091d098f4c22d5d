#pragma once

// The module's console on the host: what a call prints goes to the host's console (mexPrintf),
// where MATLAB on Windows shows it; a module's own standard output goes nowhere there.

#include <ostream>
#include <string>

#include "common/forwarding_buffer.h"

namespace moraquin {

// Hands its text to `sink` whenever the stream is flushed and when it is destroyed.
class HostConsoleBuffer : public ForwardingBuffer {
public:
    using Sink = void (*)(const char* text);
    explicit HostConsoleBuffer(Sink sink) : sink_(sink) {}
    ~HostConsoleBuffer() override { sync(); }

protected:
    // The sink takes zero-terminated text: a zero byte in the output would cut it short.
    void deliver(const std::string& text) override { sink_(text.c_str()); }

private:
    Sink sink_;
};

// The console a call hands the detector.
class HostConsole : public std::ostream {
public:
    explicit HostConsole(HostConsoleBuffer::Sink sink) : std::ostream(nullptr), buffer_(sink) { rdbuf(&buffer_); }
    ~HostConsole() override { flush(); }

private:
    HostConsoleBuffer buffer_;
};

}  // namespace moraquin
