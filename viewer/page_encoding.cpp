/*
 * Turns arrays into compact text and floats into doubles that print short. Float and index arrays
 * become little-endian bytes, which are deflated and then written as base64; index_differences can
 * come before that for indices, while quantise_responses yields bytes that need no conversion. The
 * functions share no state and work on whole arrays in memory.
 */
#include "viewer/page_encoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <zlib.h>

namespace moraquin {

namespace viewer {

namespace {

// Shifting takes the lowest byte first on any host: 0x01020304 is appended as 04 03 02 01.
void append_little_endian(uint32_t word, std::vector<uint8_t>& bytes)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(word >> shift));
}

}  // namespace

std::string base64_encode(const std::vector<uint8_t>& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t next = 0;
    // Adding to `next` rather than subtracting 3 from the size keeps inputs under 3 bytes from
    // wrapping the unsigned size.
    for (; next + 3 <= bytes.size(); next += 3) {
        const uint32_t group = (uint32_t{bytes[next]} << 16) | (uint32_t{bytes[next + 1]} << 8) | bytes[next + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text.push_back(alphabet[(group >> shift) & 63]);
    }
    // One or two bytes remain, padded with zero bits: the single byte 255 becomes "/w==", and two
    // bytes give three characters and one '='.
    const size_t left = bytes.size() - next;
    if (left > 0) {
        uint32_t group = uint32_t{bytes[next]} << 16;
        if (left == 2)
            group |= uint32_t{bytes[next + 1]} << 8;
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(left == 2 ? alphabet[(group >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

// zlib's level 5 rather than its default 6: on a mesh's face differences, the largest array of a
// page, level 6 took twice as long for 3 % fewer bytes (horse: 78 ms and 366 KB against 34 ms and
// 376 KB), a tenth of the whole command-line run that writes the page.
constexpr int page_compression_level = 5;

bool deflate_bytes(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& compressed)
{
    // compressBound gives the worst-case length, so the buffer cannot be too small. compress2
    // takes `size` as the capacity and returns the real length in it, to which the buffer is then
    // cut.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    compressed.resize(size);
    const int status =
        compress2(compressed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), page_compression_level);
    if (status != Z_OK)
        return false;
    compressed.resize(size);
    return true;
}

std::vector<int32_t> index_differences(const std::vector<int32_t>& indices)
{
    std::vector<int32_t> differences(indices.size());
    // 5, 6, 4 becomes 5, 1, -2, and a running sum restores it. Non-negative indices keep the
    // subtraction within int32_t.
    for (size_t at = 0; at < indices.size(); ++at)
        differences[at] = at == 0 ? indices[0] : indices[at] - indices[at - 1];
    return differences;
}

std::vector<uint8_t> little_endian_bytes(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * 4);
    for (float value : values) {
        uint32_t word;
        // Copies the bit pattern; a cast would convert the number and drop its fraction.
        std::memcpy(&word, &value, sizeof word);
        append_little_endian(word, bytes);
    }
    return bytes;
}

std::vector<uint8_t> little_endian_bytes(const std::vector<int32_t>& values)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * 4);
    for (int32_t value : values)
        append_little_endian(static_cast<uint32_t>(value), bytes);
    return bytes;
}

QuantisedResponses quantise_responses(const std::vector<float>& responses, int scales)
{
    QuantisedResponses quantised;
    const size_t stride = static_cast<size_t>(scales);
    quantised.ranges.assign(stride, {0.0f, 0.0f});
    quantised.levels.assign(responses.size(), 0);
    // Covers empty responses, and keeps the first read of each scale below within the array.
    if (responses.size() < stride)
        return quantised;
    for (size_t scale = 0; scale < stride; ++scale) {
        float low = responses[scale];
        float high = low;
        for (size_t index = scale; index < responses.size(); index += stride) {
            low = std::min(low, responses[index]);
            high = std::max(high, responses[index]);
        }
        quantised.ranges[scale] = {low, high};
        // A flat scale would divide by zero below; its levels stay at the 0 assigned above.
        if (!(high > low))
            continue;
        const double span = static_cast<double>(high) - low;
        for (size_t index = scale; index < responses.size(); index += stride) {
            // In a range of 1 to 3, the response 2 gives 0.5 * 255 + 0.5 = 128. Working in double
            // keeps the difference of two large floats from overflowing.
            const double level = std::floor((responses[index] - static_cast<double>(low)) / span * 255.0 + 0.5);
            quantised.levels[index] = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
        }
    }
    return quantised;
}

double exact_float(float value)
{
    // to_chars and from_chars, unlike printf and strtod, ignore the locale a host may have set.
    char text[32];
    // Nine significant digits are enough to tell any two floats apart: 0.1f becomes 0.100000001
    // instead of the longer 0.10000000149011612 of a plain widening.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
    double exact = 0.0;
    std::from_chars(text, written.ptr, exact);
    return exact;
}

}  // namespace viewer

}  // namespace moraquin
