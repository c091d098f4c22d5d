#pragma once

// Routing of the module's console to the host: while a call runs, what the detector writes to
// std::cout and std::cerr goes to the host's console (mexPrintf), where MATLAB on Windows shows it;
// a module's own standard output goes nowhere there.

#include <streambuf>
#include <string>

// A stream buffer that hands its text to `sink`, whenever the stream is flushed (std::endl, or
// after every write to std::cerr) and when it is destroyed. The texts pass unchanged.
// A host may print through the very stream this buffer serves (Octave's console ends in
// std::cout): what arrives while the sink runs goes straight on to `passthrough`.
class HostConsoleBuffer : public std::streambuf {
public:
    using Sink = void (*)(const char* text);
    HostConsoleBuffer(Sink sink, std::streambuf* passthrough) : sink_(sink), passthrough_(passthrough) {}
    ~HostConsoleBuffer() override;
    HostConsoleBuffer(const HostConsoleBuffer&) = delete;
    HostConsoleBuffer& operator=(const HostConsoleBuffer&) = delete;

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    Sink sink_;
    std::streambuf* passthrough_;
    bool in_sink_ = false;
    std::string pending_;
};

// For its lifetime std::cout and std::cerr share one HostConsoleBuffer, so their lines keep
// their order; the previous buffers are back when it is destroyed, on every way out of a call.
class ScopedConsoleRedirect {
public:
    explicit ScopedConsoleRedirect(HostConsoleBuffer::Sink sink);
    ~ScopedConsoleRedirect();
    ScopedConsoleRedirect(const ScopedConsoleRedirect&) = delete;
    ScopedConsoleRedirect& operator=(const ScopedConsoleRedirect&) = delete;

private:
    HostConsoleBuffer buffer_;
    std::streambuf* previous_out_;
    std::streambuf* previous_err_;
};
