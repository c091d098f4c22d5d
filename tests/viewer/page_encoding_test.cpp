/*
 * Pins down the encodings that turn mesh data into page content: base64 text, little-endian words,
 * index differences, deflated bytes, quantised responses and float text. Fixed expected values
 * cover the encodings that must match byte for byte. Compression and float printing are checked by
 * reading the result back.
 */
#include "viewer/page_encoding.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

using namespace moraquin;

namespace {

std::vector<uint8_t> bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Comparing bits tells -0.0 from 0.0, which are equal as floats.
uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(PageEncoding, Base64MatchesTheStandardVectors)
{
    const struct {
        std::vector<uint8_t> bytes;
        std::string text;
    } cases[] = {
        {bytes_of(""), ""},
        {bytes_of("f"), "Zg=="},
        {bytes_of("fo"), "Zm8="},
        {bytes_of("foo"), "Zm9v"},
        {bytes_of("foob"), "Zm9vYg=="},
        {bytes_of("fooba"), "Zm9vYmE="},
        {bytes_of("foobar"), "Zm9vYmFy"},
        {{0xff, 0xfe, 0xfd, 0x00, 0x80}, "//79AIA="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(viewer::base64_encode(c.bytes), c.text);
}

TEST(PageEncoding, WordsAreLittleEndian)
{
    // 1.0f is 0x3f800000 and -2.5f is 0xc0200000, so the low byte comes first in each group of
    // four.
    EXPECT_EQ(viewer::little_endian_bytes(std::vector<float>{1.0f, -2.5f}),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc0}));
    EXPECT_EQ(viewer::little_endian_bytes(std::vector<int32_t>{0x01020304, -2}),
              (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0xfe, 0xff, 0xff, 0xff}));
}

TEST(PageEncoding, IndexDifferencesSpanTheWholeIndexRange)
{
    // The first index stands as it is and each later one has its predecessor subtracted: 7 - 5 =
    // 2, 6 - 7 = -1. The steps to and from 2147483647 still fit 32 bits.
    EXPECT_EQ(viewer::index_differences({5, 7, 6, 0, 2147483647, 0}),
              (std::vector<int32_t>{5, 2, -1, -6, 2147483647, -2147483647}));
    EXPECT_TRUE(viewer::index_differences({}).empty());
}

TEST(PageEncoding, DeflatedBytesInflateBackToTheSame)
{
    std::vector<uint8_t> bytes(100000);
    uint32_t state = 12345;
    for (auto& byte : bytes) {
        // Unsigned arithmetic wraps, and the fixed seed gives the same bytes on each run.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24 & 0x0f);
    }
    for (const auto& original : {std::vector<uint8_t>{}, bytes}) {
        std::vector<uint8_t> compressed;
        ASSERT_TRUE(viewer::deflate_bytes(original, compressed));
        // The spare byte keeps the buffer non-empty for the empty input and lets a result one byte
        // too long show up as a size difference.
        std::vector<uint8_t> inflated(original.size() + 1);
        uLongf size = static_cast<uLongf>(inflated.size());
        ASSERT_EQ(uncompress(inflated.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())), Z_OK);
        inflated.resize(size);
        EXPECT_EQ(inflated, original);
    }
}

TEST(PageEncoding, ResponsesSpanTheRangeOfTheirScale)
{
    // Three vertices, two scales: the first spans [-1, 1], the second is constant.
    const std::vector<float> responses = {-1.0f, 5.0f, 0.0f, 5.0f, 1.0f, 5.0f};
    const viewer::QuantisedResponses quantised = viewer::quantise_responses(responses, 2);
    // Levels are interleaved by vertex. In the first scale 0 lies halfway, at 127.5, and becomes
    // 128; the constant scale has no span and gives level 0.
    EXPECT_EQ(quantised.levels, (std::vector<uint8_t>{0, 0, 128, 0, 255, 0}));
    ASSERT_EQ(quantised.ranges.size(), 2u);
    EXPECT_EQ(quantised.ranges[0], std::make_pair(-1.0f, 1.0f));
    EXPECT_EQ(quantised.ranges[1], std::make_pair(5.0f, 5.0f));
}

TEST(PageEncoding, ExactFloatsPrintAsTheirNineDigitTextAndReadBack)
{
    // 16777217 has no float of its own, so that literal is stored as 16777216.
    const float values[] = {0.1f,        1.0f / 3.0f, -0.0f,
                            16777217.0f, 1e-30f,      std::numeric_limits<float>::denorm_min(),
                            FLT_MIN,     FLT_MAX,     -123456.789f};
    for (float value : values) {
        const std::string text = nlohmann::json(viewer::exact_float(value)).dump();
        char nine_digits[32];
        std::snprintf(nine_digits, sizeof nine_digits, "%.9g", value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), std::strtod(nine_digits, nullptr)) << text;
        // Reading back as a float must restore the exact bits, including the sign of -0.0.
        EXPECT_EQ(bits_of(std::strtof(text.c_str(), nullptr)), bits_of(value)) << text;
    }
}

}  // namespace
