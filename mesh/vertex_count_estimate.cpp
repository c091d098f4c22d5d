#include "mesh/vertex_count_estimate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "mesh/file_scanning.h"
#include "mesh/format_checks.h"
#include "mesh/mesh_file_check.h"

namespace moraquin {

namespace {

using mesh_checks::ByteCursor;
using mesh_checks::TextCursor;

// A header this long holds the counts of any file a writer makes; the rest is data.
constexpr size_t header_room = 64 * 1024;

// At most `limit` bytes from the start of the file.
std::string read_head(const std::string& path, size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

uint64_t ply_vertex_count(std::string_view head)
{
    TextCursor lines(head, 0);
    std::string_view line;
    if (!lines.next_line(line) || mesh_checks::split_tokens(line) != std::vector<std::string_view>{"ply"})
        return 0;
    while (lines.next_line(line)) {
        const std::vector<std::string_view> tokens = mesh_checks::split_tokens(line);
        if (tokens.size() == 1 && tokens[0] == "end_header")
            break;
        uint64_t count = 0;
        if (tokens.size() == 3 && tokens[0] == "element" && tokens[1] == "vertex" &&
            mesh_checks::parse_count(tokens[2], UINT32_MAX, count))
            return count;
    }
    return 0;
}

uint64_t off_vertex_count(std::string_view head)
{
    const size_t line_end = head.find('\n');
    mesh_checks::OffHeader header;
    if (line_end == std::string_view::npos || !mesh_checks::read_off_header_line(head.substr(0, line_end), header))
        return 0;
    uint64_t count = 0;
    if (header.binary) {
        ByteCursor cursor(head, line_end + 1, false);
        return cursor.read_unsigned(4, count) ? count : 0;
    }
    TextCursor cursor(head, line_end + 1);
    std::string_view token;
    return cursor.next(token) && mesh_checks::parse_count(token, UINT32_MAX, count) ? count : 0;
}

uint64_t om_vertex_count(std::string_view head)
{
    if (head.size() < 8 || head.substr(0, 2) != "OM")
        return 0;
    uint64_t count = 0;
    ByteCursor(head, 4, false).read_unsigned(4, count);
    return count;
}

// The lines of the file at `path` whose first token is `keyword`, the file read a block at a
// time: an OBJ or ASCII STL file may be larger than what the caller can hold beside its work.
uint64_t lines_led_by(const std::string& path, std::string_view keyword)
{
    auto led_by_keyword = [keyword](std::string_view line) {
        const size_t first = line.find_first_not_of(" \t");
        return first != std::string_view::npos && line.substr(first, keyword.size()) == keyword &&
               (first + keyword.size() == line.size() || mesh_checks::is_blank(line[first + keyword.size()]));
    };
    constexpr size_t block_size = 1 << 16;
    // Of a line that a block ends inside, only its start is kept: its first token is all that
    // counts.
    constexpr size_t line_start_kept = 256;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    uint64_t count = 0;
    for (;;) {
        const size_t carried = text.size();
        text.resize(carried + block_size);
        in.read(text.data() + carried, static_cast<std::streamsize>(block_size));
        text.resize(carried + static_cast<size_t>(in.gcount()));
        const std::string_view whole(text);
        size_t start = 0;
        for (size_t end = whole.find('\n'); end != std::string_view::npos; end = whole.find('\n', start)) {
            count += led_by_keyword(whole.substr(start, end - start));
            start = end + 1;
        }
        if (!in)
            return count + led_by_keyword(whole.substr(start));
        text.erase(0, start);
        text.resize(std::min(text.size(), line_start_kept));
    }
}

uint64_t stl_vertex_count(const std::string& path, uint64_t file_size)
{
    uint64_t triangles = 0;
    if (mesh_checks::binary_stl_triangles(read_head(path, 84), file_size, triangles))
        return triangles / 2;
    // Three corners a triangle, each on a line of its own.
    return lines_led_by(path, "vertex") / 6;
}

}  // namespace

uint64_t estimated_vertex_count(const std::string& path)
{
    std::string reason;
    if (!mesh_path_is_regular_file(path, reason))
        return 0;
    std::error_code error;
    const uint64_t file_size = std::filesystem::file_size(path, error);
    if (error)
        return 0;
    const std::string extension = lower_case_extension(path);
    if (extension == "ply")
        return ply_vertex_count(read_head(path, header_room));
    if (extension == "off")
        return off_vertex_count(read_head(path, header_room));
    if (extension == "om")
        return om_vertex_count(read_head(path, header_room));
    if (extension == "obj")
        return lines_led_by(path, "v");
    if (extension == "stl" || extension == "stla" || extension == "stlb")
        return stl_vertex_count(path, file_size);
    return 0;
}

}  // namespace moraquin
