/*
 * Splits mesh-file text into tokens and turns them into range-checked numbers. The parsers report
 * a bad token by returning false instead of throwing; parse_count and parse_real may by then have
 * written to `value`, so it counts only after a true return. parse_integer strips the sign and
 * leaves the digits to parse_count.
 */
#include "mesh/file_scanning.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace moraquin {

namespace mesh_checks {

std::vector<std::string_view> split_tokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    TextCursor cursor(line, 0);
    for (std::string_view token; cursor.next(token);)
        tokens.push_back(token);
    return tokens;
}

bool parse_count(std::string_view token, uint64_t limit, uint64_t& value)
{
    // Twenty digits are the most a 64-bit count can have; leading zeros count towards them.
    if (token.empty() || token.size() > 20)
        return false;
    value = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

bool parse_integer(std::string_view token, int64_t& value)
{
    bool negative = false;
    if (!token.empty() && (token[0] == '-' || token[0] == '+')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    // With the magnitude held to 2^62, the casts and the negation below cannot overflow. A lone
    // sign leaves an empty token, which parse_count refuses.
    if (!parse_count(token, uint64_t{1} << 62, magnitude))
        return false;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool parse_real(std::string_view token, double& value)
{
    if (token.empty() || token.size() > 64)
        return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return false;
    // from_chars reads what strtod reads but a leading plus, and does not need a terminated
    // string; a plus, or a value out of its range, goes to strtod, which decides as before.
    if (token[0] != '+') {
        const std::from_chars_result parsed = std::from_chars(token.data(), token.data() + token.size(), value);
        // The parse must reach the token's end: 1.5-2 stops after 1.5 and is refused.
        if (parsed.ec == std::errc())
            return parsed.ptr == token.data() + token.size() && std::isfinite(value) && std::fabs(value) <= FLT_MAX;
        // Out of range covers both ends: 1e400 becomes infinite in strtod and is refused below,
        // while 1e-400 comes back as zero or close to it and is accepted.
        if (parsed.ec != std::errc::result_out_of_range)
            return false;
    }
    // strtod needs a terminated string; the length bound above keeps the copy small.
    const std::string text(token);
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value) && std::fabs(value) <= FLT_MAX;
}

std::string to_text(uint64_t value)
{
    return std::to_string(value);
}

std::string face_index_problem(uint64_t face, int64_t index, uint64_t vertex_count)
{
    return "face " + to_text(face) + " names vertex " + std::to_string(index) + ", but the file has " +
           to_text(vertex_count) + " vertices";
}

}  // namespace mesh_checks

}  // namespace moraquin
