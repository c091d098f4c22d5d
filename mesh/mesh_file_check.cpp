#include "mesh/mesh_file_check.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- text and numbers

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks whitespace-separated tokens the way `std::istream >> value` does, and whole lines the way
// std::getline does.
class TextCursor {
public:
    TextCursor(std::string_view text, size_t start) : text_(text), position_(start) {}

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

std::vector<std::string_view> split_tokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    TextCursor cursor(line, 0);
    for (std::string_view token; cursor.next(token);)
        tokens.push_back(token);
    return tokens;
}

// Decimal digits only, at most `limit`.
bool parse_count(std::string_view token, uint64_t limit, uint64_t& value)
{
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

// An optional sign and decimal digits, within the int64 range less a margin.
bool parse_integer(std::string_view token, int64_t& value)
{
    bool negative = false;
    if (!token.empty() && (token[0] == '-' || token[0] == '+')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    if (!parse_count(token, uint64_t{1} << 62, magnitude))
        return false;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// A finite decimal number that fits a float, as a stream reads one: no "nan", "inf" or hex.
bool parse_real(std::string_view token, double& value)
{
    if (token.empty() || token.size() > 64)
        return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return false;
    const std::string text(token);
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value) && std::fabs(value) <= FLT_MAX;
}

std::string to_text(uint64_t value)
{
    return std::to_string(value);
}

// ---------------------------------------------------------------- binary data

// Little- or big-endian reads within the file's bytes; every read is checked against the end.
class ByteCursor {
public:
    ByteCursor(std::string_view bytes, size_t start, bool big_endian)
        : bytes_(bytes), position_(start), big_endian_(big_endian)
    {
    }

    size_t remaining() const { return bytes_.size() - position_; }
    size_t position() const { return position_; }

    bool skip(uint64_t count)
    {
        if (count > remaining())
            return false;
        position_ += static_cast<size_t>(count);
        return true;
    }

    // An unsigned value of `width` bytes (1, 2, 4 or 8).
    bool read_unsigned(size_t width, uint64_t& value)
    {
        if (width > remaining())
            return false;
        value = 0;
        for (size_t i = 0; i < width; ++i) {
            const uint64_t byte = static_cast<unsigned char>(bytes_[position_ + (big_endian_ ? i : width - 1 - i)]);
            value = (value << 8) | byte;
        }
        position_ += width;
        return true;
    }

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

// ---------------------------------------------------------------- OFF

std::string face_index_problem(uint64_t face, int64_t index, uint64_t vertex_count)
{
    return "face " + to_text(face) + " names vertex " + std::to_string(index) + ", but the file has " +
           to_text(vertex_count) + " vertices";
}

std::string check_off(std::string_view bytes)
{
    // First line: [ST][C][N]OFF, then BINARY from the fifth character on for binary data; the
    // reader does not read 4OFF or nOFF.
    const size_t line_end = bytes.find('\n');
    if (line_end == std::string_view::npos)
        return "the OFF header line is not followed by any data";
    const std::string_view first_line = bytes.substr(0, line_end);
    std::string_view magic = first_line;
    bool normals = false, colours = false, texture = false;
    if (magic.substr(0, 2) == "ST") {
        texture = true;
        magic.remove_prefix(2);
    }
    if (magic.substr(0, 1) == "C") {
        colours = true;
        magic.remove_prefix(1);
    }
    if (magic.substr(0, 1) == "N") {
        normals = true;
        magic.remove_prefix(1);
    }
    if (magic.substr(0, 3) != "OFF")
        return "the file does not begin with an OFF header line";
    const bool binary = magic.size() >= 10 && magic.substr(4, 6) == "BINARY";

    if (binary) {
        if (texture)
            return "binary OFF with texture coordinates is not read";
        ByteCursor cursor(bytes, line_end + 1, false);
        uint64_t vertex_count = 0, face_count = 0, edge_count = 0;
        if (!cursor.read_unsigned(4, vertex_count) || !cursor.read_unsigned(4, face_count) ||
            !cursor.read_unsigned(4, edge_count))
            return "the binary OFF counts are missing";
        const uint64_t vertex_size = 12 + (normals ? 12 : 0) + (colours ? 12 : 0);
        if (vertex_count > cursor.remaining() / vertex_size)
            return "the file declares " + to_text(vertex_count) + " vertices but is too short to hold them";
        cursor.skip(vertex_count * vertex_size);
        if (face_count > cursor.remaining() / 4)
            return "the file declares " + to_text(face_count) + " faces but is too short to hold them";
        for (uint64_t face = 0; face < face_count; ++face) {
            uint64_t corners = 0;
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

    TextCursor cursor(bytes, line_end + 1);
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
    const int numbers_per_vertex = normals ? 6 : 3;
    for (uint64_t vertex = 0; vertex < vertex_count; ++vertex) {
        for (int k = 0; k < numbers_per_vertex; ++k) {
            double value = 0.0;
            if (!cursor.next(token))
                return "the file ends inside vertex " + to_text(vertex) + " of " + to_text(vertex_count);
            if (!parse_real(token, value))
                return "vertex " + to_text(vertex) + " has a coordinate that is not a finite number";
        }
        cursor.skip_line();
    }
    // A face is its corner count and the corners, then with colours the rest of its line.
    for (uint64_t face = 0; face < face_count; ++face) {
        uint64_t corners = 0;
        if (!cursor.next(token))
            return "the file ends before face " + to_text(face) + " of " + to_text(face_count);
        if (!parse_count(token, UINT32_MAX, corners))
            return "face " + to_text(face) + " does not begin with its vertex count";
        for (uint64_t corner = 0; corner < corners; ++corner) {
            int64_t index = 0;
            if (!cursor.next(token))
                return "the file ends inside face " + to_text(face);
            if (!parse_integer(token, index))
                return "face " + to_text(face) + " has a vertex index that is not a number";
            if (index < 0 || static_cast<uint64_t>(index) >= vertex_count)
                return face_index_problem(face, index, vertex_count);
        }
        if (colours)
            cursor.skip_line();
    }
    return "";
}

// ---------------------------------------------------------------- PLY

struct PlyType {
    const char* name;
    size_t size;
    bool is_float;
    bool is_signed;
};

const PlyType ply_types[] = {
    {"char", 1, false, true},  {"int8", 1, false, true},   {"uchar", 1, false, false},  {"uint8", 1, false, false},
    {"short", 2, false, true}, {"int16", 2, false, true},  {"ushort", 2, false, false}, {"uint16", 2, false, false},
    {"int", 4, false, true},   {"int32", 4, false, true},  {"uint", 4, false, false},   {"uint32", 4, false, false},
    {"float", 4, true, true},  {"float32", 4, true, true}, {"double", 8, true, true},   {"float64", 8, true, true},
};

const PlyType* find_ply_type(std::string_view name)
{
    for (const PlyType& type : ply_types)
        if (name == type.name)
            return &type;
    return nullptr;
}

struct PlyProperty {
    std::string name;
    const PlyType* type = nullptr;
    const PlyType* count_type = nullptr;  // set for a list property
};

struct PlyElement {
    std::string name;
    uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

bool is_face_index_list(const PlyElement& element, const PlyProperty& property)
{
    return element.name == "face" && property.count_type != nullptr &&
           (property.name == "vertex_indices" || property.name == "vertex_index");
}

std::string check_ply_binary(std::string_view bytes, size_t start, bool big_endian,
                             const std::vector<PlyElement>& elements, uint64_t vertex_count)
{
    ByteCursor cursor(bytes, start, big_endian);
    for (const PlyElement& element : elements) {
        uint64_t least_size = 0;
        for (const PlyProperty& property : element.properties)
            least_size += property.count_type != nullptr ? property.count_type->size : property.type->size;
        if (least_size > 0 && element.count > cursor.remaining() / least_size)
            return "the file declares " + to_text(element.count) + " " + element.name +
                   " elements but is too short to hold them";
        for (uint64_t item = 0; item < element.count; ++item) {
            for (const PlyProperty& property : element.properties) {
                if (property.count_type == nullptr) {
                    if (!cursor.skip(property.type->size))
                        return "the file ends inside " + element.name + " " + to_text(item);
                    continue;
                }
                int64_t length = 0;
                uint64_t unsigned_length = 0;
                const bool read = property.count_type->is_signed
                                      ? cursor.read_signed(property.count_type->size, length)
                                      : cursor.read_unsigned(property.count_type->size, unsigned_length);
                if (!read)
                    return "the file ends inside " + element.name + " " + to_text(item);
                if (!property.count_type->is_signed)
                    length = static_cast<int64_t>(unsigned_length);
                if (length < 0)
                    return element.name + " " + to_text(item) + " has a negative list length";
                if (static_cast<uint64_t>(length) > cursor.remaining() / property.type->size)
                    return "the file ends inside " + element.name + " " + to_text(item);
                if (!is_face_index_list(element, property)) {
                    cursor.skip(static_cast<uint64_t>(length) * property.type->size);
                    continue;
                }
                for (int64_t corner = 0; corner < length; ++corner) {
                    int64_t index = 0;
                    if (property.type->is_signed) {
                        cursor.read_signed(property.type->size, index);
                    } else {
                        uint64_t value = 0;
                        cursor.read_unsigned(property.type->size, value);
                        index = static_cast<int64_t>(value);
                    }
                    if (index < 0 || static_cast<uint64_t>(index) >= vertex_count)
                        return face_index_problem(item, index, vertex_count);
                }
            }
        }
    }
    return "";
}

std::string check_ply_ascii(std::string_view bytes, size_t start, const std::vector<PlyElement>& elements,
                            uint64_t vertex_count)
{
    TextCursor cursor(bytes, start);
    std::string_view token;
    for (const PlyElement& element : elements) {
        if (!element.properties.empty() && element.count > bytes.size() / 2)
            return "the file declares " + to_text(element.count) + " " + element.name +
                   " elements but is too short to hold them";
        for (uint64_t item = 0; item < element.count; ++item) {
            for (const PlyProperty& property : element.properties) {
                const std::string where = element.name + " " + to_text(item);
                uint64_t length = 1;
                if (property.count_type != nullptr) {
                    if (!cursor.next(token))
                        return "the file ends inside " + where;
                    if (!parse_count(token, UINT32_MAX, length))
                        return where + " has a list length that is not a count";
                }
                for (uint64_t k = 0; k < length; ++k) {
                    if (!cursor.next(token))
                        return "the file ends inside " + where;
                    int64_t integer = 0;
                    double real = 0.0;
                    if (property.type->is_float ? !parse_real(token, real) : !parse_integer(token, integer))
                        return where + " has a value that is not a number of its type";
                    if (is_face_index_list(element, property) &&
                        (integer < 0 || static_cast<uint64_t>(integer) >= vertex_count))
                        return face_index_problem(item, integer, vertex_count);
                }
            }
        }
    }
    return "";
}

std::string check_ply(std::string_view bytes)
{
    // The header: lines up to `end_header`, each a keyword the reader knows.
    size_t position = 0;
    bool seen_magic = false, seen_format = false, binary = false, big_endian = false;
    std::vector<PlyElement> elements;
    for (;;) {
        const size_t line_end = bytes.find('\n', position);
        if (line_end == std::string_view::npos)
            return seen_magic ? "the PLY header never reaches end_header" : "the file does not begin with ply";
        std::string_view line = bytes.substr(position, line_end - position);
        position = line_end + 1;
        const bool carriage_return = !line.empty() && line.back() == '\r';
        const std::vector<std::string_view> tokens = split_tokens(line);
        if (!seen_magic) {
            if (tokens.size() != 1 || tokens[0] != "ply" || line.substr(0, 3) != "ply")
                return "the file does not begin with ply";
            seen_magic = true;
            continue;
        }
        if (tokens.empty())
            return "the PLY header has an empty line";
        const std::string_view keyword = tokens[0];
        if (keyword == "end_header") {
            if (tokens.size() != 1)
                return "the PLY header's end_header line has more on it";
            if (binary && carriage_return)
                return "the binary PLY header ends its lines with a carriage return";
            break;
        }
        if (keyword == "comment" || keyword == "obj_info")
            continue;
        if (keyword == "format") {
            if (seen_format || tokens.size() != 3 || tokens[2] != "1.0")
                return "the PLY header has a format line other than \"format <ascii|binary_little_endian|"
                       "binary_big_endian> 1.0\"";
            if (tokens[1] == "binary_little_endian" || tokens[1] == "binary_big_endian") {
                binary = true;
                big_endian = tokens[1] == "binary_big_endian";
            } else if (tokens[1] != "ascii") {
                return "the PLY format \"" + std::string(tokens[1]) + "\" is not read";
            }
            seen_format = true;
            continue;
        }
        if (keyword == "element") {
            PlyElement element;
            if (tokens.size() != 3 || !parse_count(tokens[2], UINT32_MAX, element.count))
                return "the PLY header has an element line other than \"element <name> <count>\"";
            element.name = std::string(tokens[1]);
            elements.push_back(element);
            continue;
        }
        if (keyword == "property") {
            if (elements.empty())
                return "the PLY header has a property before any element";
            PlyProperty property;
            if (tokens.size() == 5 && tokens[1] == "list") {
                property.count_type = find_ply_type(tokens[2]);
                property.type = find_ply_type(tokens[3]);
                property.name = std::string(tokens[4]);
                if (property.count_type == nullptr || property.type == nullptr || property.count_type->is_float)
                    return "the PLY header has a list property of unknown or unusable types";
            } else if (tokens.size() == 3) {
                property.type = find_ply_type(tokens[1]);
                property.name = std::string(tokens[2]);
                if (property.type == nullptr)
                    return "the PLY header has a property of unknown type \"" + std::string(tokens[1]) + "\"";
            } else {
                return "the PLY header has a malformed property line";
            }
            if (is_face_index_list(elements.back(), property) && property.type->is_float)
                return "the PLY face vertex indices are not integers";
            elements.back().properties.push_back(property);
            continue;
        }
        return "the PLY header has an unknown line \"" + std::string(line.substr(0, 40)) + "\"";
    }
    if (!seen_format)
        return "the PLY header has no format line";
    // The reader would go through the items of an element without properties one by one, for
    // nothing.
    for (const PlyElement& element : elements)
        if (element.count > 0 && element.properties.empty())
            return "the PLY element " + element.name + " has items but no property";

    uint64_t vertex_count = 0;
    for (const PlyElement& element : elements)
        if (element.name == "vertex")
            vertex_count = element.count;
    return binary ? check_ply_binary(bytes, position, big_endian, elements, vertex_count)
                  : check_ply_ascii(bytes, position, elements, vertex_count);
}

// ---------------------------------------------------------------- OBJ

// Resolves an OBJ index (1-based, or negative counted back from the latest) against the `count`
// items read so far; false when it names none of them.
bool resolve_obj_index(std::string_view token, uint64_t count)
{
    int64_t index = 0;
    if (!parse_integer(token, index) || index == 0)
        return false;
    return index > 0 ? static_cast<uint64_t>(index) <= count : static_cast<uint64_t>(-index) <= count;
}

std::string check_obj(std::string_view bytes, std::vector<std::string>* material_libraries)
{
    uint64_t vertices = 0, texture_coordinates = 0, normals = 0;
    uint64_t line_number = 0;
    for (size_t position = 0; position < bytes.size();) {
        size_t line_end = bytes.find('\n', position);
        if (line_end == std::string_view::npos)
            line_end = bytes.size();
        const std::string_view line = bytes.substr(position, line_end - position);
        position = line_end + 1;
        ++line_number;
        const std::vector<std::string_view> tokens = split_tokens(line);
        if (tokens.empty())
            continue;
        const std::string where = "line " + to_text(line_number);
        const std::string_view keyword = tokens[0];
        if (keyword == "v" || keyword == "vt" || keyword == "vn") {
            const size_t needed = keyword == "vt" ? 1 : 3;
            double value = 0.0;
            if (tokens.size() < needed + 1)
                return where + " has too few numbers";
            for (size_t k = 1; k <= needed; ++k)
                if (!parse_real(tokens[k], value))
                    return where + " has a value that is not a finite number";
            uint64_t& count = keyword == "v" ? vertices : keyword == "vt" ? texture_coordinates : normals;
            ++count;
        } else if (keyword == "f") {
            if (tokens.size() < 4)
                return where + " is a face with fewer than three vertices";
            size_t form = 0;
            for (size_t k = 1; k < tokens.size(); ++k) {
                // v, v/t, v//n or v/t/n, the same form for every corner of the face.
                const std::string_view corner = tokens[k];
                const size_t first_slash = corner.find('/');
                const size_t second_slash =
                    first_slash == std::string_view::npos ? std::string_view::npos : corner.find('/', first_slash + 1);
                const std::string_view vertex = corner.substr(0, first_slash);
                std::string_view texture, normal;
                if (first_slash != std::string_view::npos) {
                    texture = corner.substr(first_slash + 1, second_slash == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : second_slash - first_slash - 1);
                    if (second_slash != std::string_view::npos)
                        normal = corner.substr(second_slash + 1);
                }
                const size_t corner_form = (first_slash != std::string_view::npos ? 1 : 0) + (texture.empty() ? 0 : 2) +
                                           (second_slash != std::string_view::npos ? 4 : 0);
                if (k == 1)
                    form = corner_form;
                else if (corner_form != form)
                    return where + " mixes corner forms in one face";
                if (!resolve_obj_index(vertex, vertices))
                    return where + " names a vertex that has not been defined";
                if (!texture.empty() && !resolve_obj_index(texture, texture_coordinates))
                    return where + " names a texture coordinate that has not been defined";
                if (first_slash != std::string_view::npos && texture.empty() && second_slash == std::string_view::npos)
                    return where + " has an empty texture coordinate index";
                if (second_slash != std::string_view::npos && !resolve_obj_index(normal, normals))
                    return where + " names a normal that has not been defined";
            }
        } else if (keyword == "mtllib" && material_libraries != nullptr) {
            // The reader takes the rest of the line, trimmed, as one file name.
            std::string_view name = line.substr(line.find("mtllib") + 6);
            while (!name.empty() && is_blank(name.front()))
                name.remove_prefix(1);
            while (!name.empty() && is_blank(name.back()))
                name.remove_suffix(1);
            material_libraries->emplace_back(name);
        }
    }
    return "";
}

// ---------------------------------------------------------------- STL

std::string check_stl(std::string_view bytes)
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
    size_t position = 0;
    std::string_view line;
    while (position < bytes.size()) {
        size_t line_end = bytes.find('\n', position);
        if (line_end == std::string_view::npos)
            line_end = bytes.size();
        line = bytes.substr(position, line_end - position);
        position = line_end + 1;
        if (!line.empty())
            break;
    }
    const size_t first = line.find_first_not_of("\t ");
    if (first == std::string_view::npos)
        return "the file is neither binary STL (its size does not match its triangle count) nor ASCII STL";
    std::string keyword(line.substr(first, 5));
    std::transform(keyword.begin(), keyword.end(), keyword.begin(), [](unsigned char c) { return std::tolower(c); });
    if (keyword != "solid")
        return "the file is neither binary STL (its size does not match its triangle count) nor ASCII STL";
    return "";
}

// ---------------------------------------------------------------- OpenMesh's own format

// The chunk kinds of the native format, as OpenMesh writes them.
enum OmEntity { om_vertex = 0, om_mesh = 1, om_face = 2, om_edge = 4, om_halfedge = 6, om_sentinel = 7 };
enum OmType {
    om_position = 0,
    om_normal = 1,
    om_texcoord = 2,
    om_status = 3,
    om_colour = 4,
    om_custom = 6,
    om_topology = 7
};

struct OmChunk {
    unsigned has_name, entity, type, is_signed, is_float, dimensions, bits;
};

OmChunk decode_om_chunk(uint64_t word)
{
    OmChunk chunk;
    chunk.has_name = (word >> 1) & 1;
    chunk.entity = (word >> 2) & 7;
    chunk.type = (word >> 5) & 15;
    chunk.is_signed = (word >> 9) & 1;
    chunk.is_float = (word >> 10) & 1;
    chunk.dimensions = ((word >> 11) & 7) + 1;
    chunk.bits = (word >> 14) & 3;
    return chunk;
}

// Whether OpenMesh's writer ever stores a chunk of this kind for this entity: the reader reads
// the others with another size than their header gives, and loses its place in the file.
bool om_chunk_kind_is_known(const OmChunk& chunk)
{
    switch (chunk.entity) {
        case om_vertex:
            return chunk.type != om_topology || chunk.dimensions == 1;
        case om_face:
            return chunk.type == om_normal || chunk.type == om_status || chunk.type == om_colour ||
                   chunk.type == om_custom || (chunk.type == om_topology && chunk.dimensions == 1);
        case om_edge:
            return chunk.type == om_status || chunk.type == om_colour || chunk.type == om_custom;
        case om_halfedge:
            return chunk.type == om_texcoord || chunk.type == om_status || chunk.type == om_custom ||
                   (chunk.type == om_topology && chunk.dimensions == 3);
        case om_mesh:
            return chunk.type == om_custom;
        default:
            return false;
    }
}

// Bytes per element of a chunk of standard data, or 0 for a layout the reader does not take.
uint64_t om_element_size(const OmChunk& chunk)
{
    switch (chunk.type) {
        case om_position:
        case om_normal:
            return chunk.is_float && chunk.dimensions == 3 && chunk.bits <= 1 ? 3u * (4u << chunk.bits) : 0;
        case om_texcoord:
            return chunk.is_float && chunk.dimensions == 2 && chunk.bits == 0 ? 8 : 0;
        case om_status:
            return !chunk.is_float && chunk.dimensions == 1 && chunk.bits == 0 ? 4 : 0;
        case om_colour:
            if (chunk.dimensions != 3 && chunk.dimensions != 4)
                return 0;
            return chunk.bits == 0 ? chunk.dimensions * (chunk.is_float ? 4u : 1u) : 0;
        case om_topology:
            return chunk.dimensions * (1u << chunk.bits);
        default:
            return 0;
    }
}

// The halfedge, vertex and face connectivity must describe a mesh whose circulations end: `next`
// a permutation that keeps to one face and continues at the vertex where a halfedge ends, every
// face a triangle, every handle in range.
std::string check_om_topology(const std::vector<int64_t>& halfedges, const std::vector<int64_t>& vertex_halfedges,
                              const std::vector<int64_t>& face_halfedges, uint64_t vertex_count, uint64_t face_count)
{
    const uint64_t halfedge_count = halfedges.size() / 3;
    auto next = [&](uint64_t h) { return halfedges[3 * h]; };
    auto to_vertex = [&](uint64_t h) { return halfedges[3 * h + 1]; };
    auto face = [&](uint64_t h) { return halfedges[3 * h + 2]; };
    std::vector<char> is_next(halfedge_count, 0);
    for (uint64_t h = 0; h < halfedge_count; ++h) {
        if (next(h) < 0 || static_cast<uint64_t>(next(h)) >= halfedge_count || to_vertex(h) < 0 ||
            static_cast<uint64_t>(to_vertex(h)) >= vertex_count || face(h) < -1 ||
            (face(h) >= 0 && static_cast<uint64_t>(face(h)) >= face_count))
            return "the file's halfedge " + to_text(h) + " names an element that does not exist";
        if (is_next[static_cast<size_t>(next(h))]++)
            return "the file's halfedge connectivity is inconsistent";
    }
    for (uint64_t h = 0; h < halfedge_count; ++h) {
        const uint64_t following = static_cast<uint64_t>(next(h));
        if (to_vertex(following ^ 1) != to_vertex(h) || face(following) != face(h) || to_vertex(h) == to_vertex(h ^ 1))
            return "the file's halfedge connectivity is inconsistent";
        if (face(h) >= 0 && static_cast<uint64_t>(next(next(following))) != h)
            return "the file has a face that is not a triangle";
    }
    for (uint64_t v = 0; v < vertex_halfedges.size(); ++v) {
        const int64_t h = vertex_halfedges[v];
        if (h != -1 && (h < 0 || static_cast<uint64_t>(h) >= halfedge_count ||
                        static_cast<uint64_t>(to_vertex(static_cast<uint64_t>(h) ^ 1)) != v))
            return "the file's vertex " + to_text(v) + " names a halfedge that does not leave it";
    }
    for (uint64_t f = 0; f < face_halfedges.size(); ++f) {
        const int64_t h = face_halfedges[f];
        if (h < 0 || static_cast<uint64_t>(h) >= halfedge_count ||
            face(static_cast<uint64_t>(h)) != static_cast<int64_t>(f))
            return "the file's face " + to_text(f) + " names a halfedge that does not border it";
    }
    return "";
}

std::string check_om(std::string_view bytes)
{
    if (bytes.size() < 16 || bytes.substr(0, 2) != "OM")
        return "the file does not begin with OpenMesh's header";
    if (bytes[2] != 'T')
        return "the OpenMesh file does not hold a triangle mesh";
    const unsigned version = static_cast<unsigned char>(bytes[3]);
    if (version != ((2u << 5) | 2u))
        return "the OpenMesh file format version " + std::to_string(version >> 5) + "." + std::to_string(version & 31) +
               " is not read";
    ByteCursor cursor(bytes, 4, false);
    uint64_t vertex_count = 0, face_count = 0, edge_count = 0;
    cursor.read_unsigned(4, vertex_count);
    cursor.read_unsigned(4, face_count);
    cursor.read_unsigned(4, edge_count);

    std::vector<int64_t> halfedges, vertex_halfedges, face_halfedges;
    bool positions = false, halfedge_topology = false, vertex_topology = false, face_topology = false;
    for (;;) {
        uint64_t word = 0;
        if (!cursor.read_unsigned(2, word))
            return "the OpenMesh file ends without its closing chunk";
        const OmChunk chunk = decode_om_chunk(word);
        if (chunk.entity == om_sentinel)
            break;
        if (!om_chunk_kind_is_known(chunk))
            return "the OpenMesh file has a chunk of an unknown kind";
        std::string_view name;
        if (chunk.has_name) {
            uint64_t length = 0;
            if (!cursor.read_unsigned(1, length) || length > cursor.remaining())
                return "the OpenMesh file ends inside a chunk name";
            name = bytes.substr(cursor.position(), static_cast<size_t>(length));
            cursor.skip(length);
        }
        if (chunk.type == om_custom) {
            // A custom property named like one of OpenMesh's own would be restored into it with
            // the property's size, not the chunk's, and the rest of the file misread.
            if (name.empty() || name[0] == '<' || (name.size() >= 2 && name[1] == ':'))
                return "the OpenMesh file has a custom property named like one of OpenMesh's own";
            uint64_t length = 0, block_size = 0;
            if (!cursor.read_unsigned(1, length) || !cursor.skip(length) || !cursor.read_unsigned(4, block_size) ||
                !cursor.skip(block_size))
                return "the OpenMesh file ends inside a custom property";
            continue;
        }
        const uint64_t element_size = om_element_size(chunk);
        if (element_size == 0)
            return "the OpenMesh file has a chunk of an unknown layout";
        uint64_t count = 0;
        switch (chunk.entity) {
            case om_vertex:
                count = vertex_count;
                break;
            case om_face:
                count = face_count;
                break;
            case om_edge:
                count = edge_count;
                break;
            case om_halfedge:
                count = 2 * edge_count;
                break;
            default:
                count = 1;
                break;
        }
        if (count > cursor.remaining() / element_size)
            return "the OpenMesh file declares more elements than it holds";
        if (chunk.type != om_topology) {
            if (chunk.type == om_position && chunk.entity == om_vertex)
                positions = true;
            cursor.skip(count * element_size);
            continue;
        }
        // Topology: halfedges (next, to-vertex, face) first, then the halfedge of each vertex and face.
        const bool is_halfedges = chunk.entity == om_halfedge && chunk.dimensions == 3;
        const bool is_vertices = chunk.entity == om_vertex && chunk.dimensions == 1;
        const bool is_faces = chunk.entity == om_face && chunk.dimensions == 1;
        bool& seen = is_halfedges ? halfedge_topology : is_vertices ? vertex_topology : face_topology;
        if (!(is_halfedges || is_vertices || is_faces) || seen || (!is_halfedges && !halfedge_topology))
            return "the OpenMesh file has its connectivity in an order that is not read";
        seen = true;
        std::vector<int64_t>& values = is_halfedges ? halfedges : is_vertices ? vertex_halfedges : face_halfedges;
        values.resize(static_cast<size_t>(count * chunk.dimensions));
        for (int64_t& value : values)
            cursor.read_signed(size_t{1} << chunk.bits, value);
    }
    if (vertex_count > 0 && !positions)
        return "the OpenMesh file has no vertex positions";
    if ((face_count > 0 || edge_count > 0) && !(halfedge_topology && vertex_topology && face_topology))
        return "the OpenMesh file has faces or edges but not their connectivity";
    return check_om_topology(halfedges, vertex_halfedges, face_halfedges, vertex_count, face_count);
}

std::string lower_case_extension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return extension;
}

// Follows symbolic links, as the readers do when they open the file.
bool is_regular_file(const std::string& path, bool& exists)
{
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::status(path, failure);
    exists = !failure && std::filesystem::exists(status);
    return exists && std::filesystem::is_regular_file(status);
}

}  // namespace

std::string mesh_content_problem(const std::string& extension, const std::string& bytes)
{
    if (bytes.empty())
        return "the file is empty";
    if (extension == "off")
        return check_off(bytes);
    if (extension == "ply")
        return check_ply(bytes);
    if (extension == "obj")
        return check_obj(bytes, nullptr);
    if (extension == "stl" || extension == "stla" || extension == "stlb")
        return check_stl(bytes);
    if (extension == "om")
        return check_om(bytes);
    return "the extension \"" + extension + "\" is not that of a mesh format that can be read";
}

bool mesh_file_is_safe_to_read(const std::string& path, std::string& reason)
{
    bool exists = false;
    if (!is_regular_file(path, exists)) {
        reason = exists ? "not a regular file" : "no such file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "the file cannot be opened";
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string extension = lower_case_extension(path);
    if (extension != "obj") {
        reason = mesh_content_problem(extension, bytes);
        return reason.empty();
    }
    // The reader opens each material library at the OBJ file's directory ("./" for none) followed
    // by the name, and reads it to its end: a device or a pipe reached there would never end.
    std::vector<std::string> libraries;
    reason = bytes.empty() ? "the file is empty" : check_obj(bytes, &libraries);
    if (!reason.empty())
        return false;
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    for (const std::string& library : libraries) {
        bool library_exists = false;
        if (!is_regular_file(directory + library, library_exists) && library_exists) {
            reason = "the material library \"" + library + "\" is not a regular file";
            return false;
        }
    }
    return true;
}
