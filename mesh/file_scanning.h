#pragma once

// Internal to the mesh-file checks: what the format checks share to walk a mesh file's bytes
// the way OpenMesh's readers do. Nothing here reads past the bytes it is given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moraquin {

namespace mesh_checks {

// The blanks of `std::isspace` in the C locale: what separates the tokens a stream reads.
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks whitespace-separated tokens the way `std::istream >> value` does, and whole lines the way
// std::getline does, from `start` on.
class TextCursor {
public:
    TextCursor(std::string_view text, size_t start) : text_(text), position_(start) {}

    // The next token into `token`; false at the end of the text.
    bool next(std::string_view& token)
    {
        while (position_ < text_.size() && is_blank(text_[position_]))
            ++position_;
        if (position_ == text_.size())
            return false;
        const size_t start = position_;
        while (position_ < text_.size() && !is_blank(text_[position_]))
            ++position_;
        token = text_.substr(start, position_ - start);
        return true;
    }

    // The rest of the current line into `line`, without its line feed; false at the end of the text.
    bool next_line(std::string_view& line)
    {
        if (position_ >= text_.size())
            return false;
        const size_t end = text_.find('\n', position_);
        const size_t line_end = end == std::string_view::npos ? text_.size() : end;
        line = text_.substr(position_, line_end - position_);
        position_ = end == std::string_view::npos ? text_.size() : end + 1;
        return true;
    }

    // To just after the next line feed, or to the end.
    void skip_line()
    {
        const size_t end = text_.find('\n', position_);
        position_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

private:
    std::string_view text_;
    size_t position_;
};

// A little-endian value of T's width at `at`, assembled from its bytes whatever the machine's
// order (compilers make one load of it where the machine is little-endian). The caller has
// checked that the bytes are there.
template <class T>
uint64_t load_little(const char* at)
{
    uint64_t value = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

// Little- or big-endian reads within the file's bytes; every read is checked against the end.
class ByteCursor {
public:
    ByteCursor(std::string_view bytes, size_t start, bool big_endian)
        : bytes_(bytes), position_(start), big_endian_(big_endian)
    {
    }

    size_t remaining() const { return bytes_.size() - position_; }
    size_t position() const { return position_; }

    // False, and nothing skipped, when fewer than `count` bytes are left.
    bool skip(uint64_t count)
    {
        if (count > remaining())
            return false;
        position_ += static_cast<size_t>(count);
        return true;
    }

    // An unsigned value of `width` bytes (1, 2, 4 or 8); false, and nothing read, at the end.
    bool read_unsigned(size_t width, uint64_t& value)
    {
        if (width > remaining())
            return false;
        // One load of the usual widths: a face list of a binary file is most of the file, read
        // value by value.
        const char* const at = bytes_.data() + position_;
        switch (big_endian_ ? 0 : width) {
            case 1:
                value = static_cast<unsigned char>(*at);
                break;
            case 2:
                value = load_little<uint16_t>(at);
                break;
            case 4:
                value = load_little<uint32_t>(at);
                break;
            case 8:
                value = load_little<uint64_t>(at);
                break;
            default:
                value = 0;
                for (size_t i = 0; i < width; ++i) {
                    const uint64_t byte = static_cast<unsigned char>(at[big_endian_ ? i : width - 1 - i]);
                    value = (value << 8) | byte;
                }
                break;
        }
        position_ += width;
        return true;
    }

    // A two's complement value of `width` bytes, sign-extended; false, and nothing read, at the end.
    bool read_signed(size_t width, int64_t& value)
    {
        uint64_t bits = 0;
        if (!read_unsigned(width, bits))
            return false;
        const unsigned shift = static_cast<unsigned>(64 - 8 * width);
        value = static_cast<int64_t>(bits << shift) >> shift;
        return true;
    }

private:
    std::string_view bytes_;
    size_t position_;
    bool big_endian_;
};

// The whitespace-separated tokens of `line`.
std::vector<std::string_view> split_tokens(std::string_view line);

// Reads `token` as decimal digits only, at most `limit`, into `value`; false for anything else.
bool parse_count(std::string_view token, uint64_t limit, uint64_t& value);

// Reads `token` as an optional sign and decimal digits, within the int64 range less a margin,
// into `value`; false for anything else.
bool parse_integer(std::string_view token, int64_t& value);

// Reads `token` as a finite decimal number that fits a float, as a stream reads one, into
// `value`; false for "nan", "inf", hexadecimal and anything out of the float range.
bool parse_real(std::string_view token, double& value);

std::string to_text(uint64_t value);

// The refusal of a face corner `index` that names no vertex of the file's `vertex_count`.
std::string face_index_problem(uint64_t face, int64_t index, uint64_t vertex_count);

}  // namespace mesh_checks

}  // namespace moraquin
