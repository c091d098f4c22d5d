/*
 * Checks that an OFF file, text or binary, holds the vertices and faces it declares and that its
 * faces name existing vertices. off_content_problem splits off the first line, has
 * read_off_header_line turn it into flags, and hands the data after it to the binary or the ASCII
 * walk. Both walks weigh the declared counts against the size of the file before they loop over
 * them, and return the first problem found or an empty string.
 */
#include "mesh/format_checks.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "mesh/file_scanning.h"

namespace moraquin {

namespace mesh_checks {
namespace {

std::string binary_off_problem(std::string_view bytes, size_t start, const OffHeader& header)
{
    if (header.texture)
        return "binary OFF with texture coordinates is not read";
    ByteCursor cursor(bytes, start, false);
    uint64_t vertex_count = 0, face_count = 0, edge_count = 0;
    if (!cursor.read_unsigned(4, vertex_count) || !cursor.read_unsigned(4, face_count) ||
        !cursor.read_unsigned(4, edge_count))
        return "the binary OFF counts are missing";
    // Twelve bytes of position, then twelve for a normal and twelve for a colour where the header
    // has them: 24 with one of the two, 36 with both.
    const uint64_t vertex_size = 12 + (header.normals ? 12 : 0) + (header.colours ? 12 : 0);
    // Dividing what remains, rather than multiplying the declared count, keeps a huge count from
    // overflowing. Once this has passed, the product in the skip below fits the bytes left.
    if (vertex_count > cursor.remaining() / vertex_size)
        return "the file declares " + to_text(vertex_count) + " vertices but is too short to hold them";
    cursor.skip(vertex_count * vertex_size);
    if (face_count > cursor.remaining() / 4)
        return "the file declares " + to_text(face_count) + " faces but is too short to hold them";
    for (uint64_t face = 0; face < face_count; ++face) {
        uint64_t corners = 0;
        // Once the corner count fits what remains (12 bytes hold at most 3 corners), the index
        // reads below cannot run out, so their result is not tested.
        if (!cursor.read_unsigned(4, corners) || corners > cursor.remaining() / 4)
            return "the file ends inside face " + to_text(face);
        for (uint64_t corner = 0; corner < corners; ++corner) {
            uint64_t index = 0;
            cursor.read_unsigned(4, index);
            if (index >= vertex_count)
                return face_index_problem(face, static_cast<int64_t>(index), vertex_count);
        }
    }
    return "";
}

std::string ascii_off_problem(std::string_view bytes, size_t start, const OffHeader& header)
{
    TextCursor cursor(bytes, start);
    std::string_view token;
    uint64_t counts[3] = {0, 0, 0};
    for (uint64_t& count : counts)
        if (!cursor.next(token) || !parse_count(token, UINT32_MAX, count))
            return "the line after the OFF header does not hold the vertex, face and edge counts";
    const uint64_t vertex_count = counts[0], face_count = counts[1];
    // Every vertex takes at least a line and three numbers, every face at least its corner count.
    if (vertex_count > bytes.size() / 6 || face_count > bytes.size() / 2)
        return "the file declares " + to_text(vertex_count) + " vertices and " + to_text(face_count) +
               " faces but is too short to hold them";
    // A vertex is its coordinates (and normal), read as numbers, then the rest of its line.
    const int numbers_per_vertex = header.normals ? 6 : 3;
    for (uint64_t vertex = 0; vertex < vertex_count; ++vertex) {
        for (int k = 0; k < numbers_per_vertex; ++k) {
            double value = 0.0;
            if (!cursor.next(token))
                return "the file ends inside vertex " + to_text(vertex) + " of " + to_text(vertex_count);
            if (!parse_real(token, value))
                return "vertex " + to_text(vertex) + " has a coordinate that is not a finite number";
        }
        // Drops whatever follows the numbers, such as colours, so that the next vertex starts on
        // its own line.
        cursor.skip_line();
    }
    // A face is its corner count and the corners, then with colours the rest of its line.
    for (uint64_t face = 0; face < face_count; ++face) {
        uint64_t corners = 0;
        if (!cursor.next(token))
            return "the file ends before face " + to_text(face) + " of " + to_text(face_count);
        if (!parse_count(token, UINT32_MAX, corners))
            return "face " + to_text(face) + " does not begin with its vertex count";
        // Nothing is allocated for the corner count, so a huge one costs no memory: the loop stops
        // at the first missing token.
        for (uint64_t corner = 0; corner < corners; ++corner) {
            int64_t index = 0;
            if (!cursor.next(token))
                return "the file ends inside face " + to_text(face);
            if (!parse_integer(token, index))
                return "face " + to_text(face) + " has a vertex index that is not a number";
            if (index < 0 || static_cast<uint64_t>(index) >= vertex_count)
                return face_index_problem(face, index, vertex_count);
        }
        // Without colours nothing is skipped, and the token after the last corner is taken as the
        // next face's corner count.
        if (header.colours)
            cursor.skip_line();
    }
    return "";
}

}  // namespace

// The prefixes come off in this one order, so "CNOFF" passes and "NCOFF" does not. `header` may be
// partly filled when the result is false, so use it only after true.
bool read_off_header_line(std::string_view line, OffHeader& header)
{
    // [ST][C][N]OFF, then BINARY from the fifth character on for binary data; the reader does not
    // read 4OFF or nOFF.
    header = OffHeader();
    if (line.substr(0, 2) == "ST") {
        header.texture = true;
        line.remove_prefix(2);
    }
    if (line.substr(0, 1) == "C") {
        header.colours = true;
        line.remove_prefix(1);
    }
    if (line.substr(0, 1) == "N") {
        header.normals = true;
        line.remove_prefix(1);
    }
    if (line.substr(0, 3) != "OFF")
        return false;
    // "OFF BINARY" is exactly 10 characters. The length is tested first because substr throws when
    // it starts past the end. The character between the two words is not looked at.
    header.binary = line.size() >= 10 && line.substr(4, 6) == "BINARY";
    return true;
}

std::string off_content_problem(std::string_view bytes)
{
    const size_t line_end = bytes.find('\n');
    if (line_end == std::string_view::npos)
        return "the OFF header line is not followed by any data";
    OffHeader header;
    if (!read_off_header_line(bytes.substr(0, line_end), header))
        return "the file does not begin with an OFF header line";
    return header.binary ? binary_off_problem(bytes, line_end + 1, header)
                         : ascii_off_problem(bytes, line_end + 1, header);
}

}  // namespace mesh_checks

}  // namespace moraquin
