#pragma once

#include <ostream>
#include <streambuf>

namespace moraquin {

// A console that drops what it is given, for callers that want no text: each owner has its own,
// so that detections on several threads never share a stream.
class NullStream : public std::ostream {
public:
    NullStream() : std::ostream(&buffer_) {}

private:
    class Buffer : public std::streambuf {
    protected:
        int_type overflow(int_type character) override { return traits_type::not_eof(character); }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    };
    Buffer buffer_;
};

}  // namespace moraquin
