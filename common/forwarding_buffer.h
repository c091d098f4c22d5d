#pragma once

#include <streambuf>
#include <string>

namespace moraquin {

// A stream buffer that gathers what is written and hands it on, unchanged, each time the stream
// is flushed (std::endl, std::flush): the base of the consoles that front ends hand the detector.
// A derived buffer calls sync() in its destructor so that an unended line is not lost.
class ForwardingBuffer : public std::streambuf {
protected:
    // Takes the text gathered since the last flush; what it throws is dropped, since a console
    // must never end a detection.
    virtual void deliver(const std::string& text) = 0;

    int_type overflow(int_type character) override
    {
        if (traits_type::eq_int_type(character, traits_type::eof()))
            return traits_type::not_eof(character);
        pending_.push_back(traits_type::to_char_type(character));
        return character;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        pending_.append(text, static_cast<size_t>(count));
        return count;
    }
    int sync() override
    {
        if (pending_.empty())
            return 0;
        std::string text;
        text.swap(pending_);
        try {
            deliver(text);
        } catch (...) {
        }
        return 0;
    }

private:
    std::string pending_;
};

}  // namespace moraquin
