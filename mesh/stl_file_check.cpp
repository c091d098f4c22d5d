#include "mesh/format_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "mesh/file_scanning.h"

namespace moraquin {

namespace mesh_checks {

bool binary_stl_triangles(std::string_view head, uint64_t file_size, uint64_t& triangles)
{
    // Binary when the size is exactly that of the triangle count after the 80-byte preamble.
    triangles = 0;
    return head.size() >= 84 && ByteCursor(head, 80, false).read_unsigned(4, triangles) &&
           84 + 50 * triangles == file_size;
}

std::string stl_content_problem(std::string_view bytes)
{
    uint64_t triangles = 0;
    if (binary_stl_triangles(bytes, bytes.size(), triangles))
        return "";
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
