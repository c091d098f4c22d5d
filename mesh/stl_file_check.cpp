#include "mesh/format_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "mesh/file_scanning.h"

namespace moraquin {

namespace mesh_checks {

std::string stl_content_problem(std::string_view bytes)
{
    // Binary when the size is exactly that of the triangle count after the 80-byte preamble.
    if (bytes.size() >= 84) {
        ByteCursor cursor(bytes, 80, false);
        uint64_t triangles = 0;
        cursor.read_unsigned(4, triangles);
        if (84 + 50 * triangles == bytes.size())
            return "";
    }
    // Otherwise ASCII: the first non-empty line begins, after blanks, with "solid". The reader
    // looks for its first non-blank character and must find one.
    TextCursor lines(bytes, 0);
    std::string_view line;
    while (lines.next_line(line) && line.empty()) {
    }
    const size_t first = line.find_first_not_of("\t ");
    std::string keyword(first == std::string_view::npos ? std::string_view() : line.substr(first, 5));
    std::transform(keyword.begin(), keyword.end(), keyword.begin(), [](unsigned char c) { return std::tolower(c); });
    if (keyword != "solid")
        return "the file is neither binary STL (its size does not match its triangle count) nor ASCII STL";
    return "";
}

}  // namespace mesh_checks

}  // namespace moraquin
