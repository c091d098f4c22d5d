/*
 * Parses a PLY header into elements and properties and checks the data behind it against that
 * description. ply_content_problem runs the header parser first, then the binary or the ASCII
 * walk, which go through the elements in file order and test face corners against the vertex
 * count. plain_ply_layout uses the same parser to decide whether a file has the simple fixed
 * layout that can be read by offsets, but it checks neither the data nor the file's length.
 */
#include "mesh/format_checks.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/file_scanning.h"

namespace moraquin {

namespace mesh_checks {
namespace {

struct PlyType {
    const char* name;
    size_t size;
    bool is_float;
    bool is_signed;
};

// The names come in pairs for one format, such as "float" and "float32". They stay separate
// entries, which matters to has_type.
const PlyType ply_types[] = {
    {"char", 1, false, true},  {"int8", 1, false, true},   {"uchar", 1, false, false},  {"uint8", 1, false, false},
    {"short", 2, false, true}, {"int16", 2, false, true},  {"ushort", 2, false, false}, {"uint16", 2, false, false},
    {"int", 4, false, true},   {"int32", 4, false, true},  {"uint", 4, false, false},   {"uint32", 4, false, false},
    {"float", 4, true, true},  {"float32", 4, true, true}, {"double", 8, true, true},   {"float64", 8, true, true},
};

// The pointer goes into the static table, so properties can keep it. Null means that the name is
// not a PLY type.
const PlyType* find_ply_type(std::string_view name)
{
    for (const PlyType& type : ply_types)
        if (name == type.name)
            return &type;
    return nullptr;
}

struct PlyProperty {
    std::string name;
    // The type of the value, or of the items of a list. The header parser refuses a property whose
    // type it does not find, so the walks use this pointer untested.
    const PlyType* type = nullptr;
    const PlyType* count_type = nullptr;  // set for a list property
};

struct PlyElement {
    std::string name;
    uint64_t count = 0;
    // In header order, which is also the order of the values in each item's data.
    std::vector<PlyProperty> properties;
};

// A property of this name that is not a list, or that belongs to another element, is walked like
// ordinary data and its values are not compared with the vertex count.
bool is_face_index_list(const PlyElement& element, const PlyProperty& property)
{
    return element.name == "face" && property.count_type != nullptr &&
           (property.name == "vertex_indices" || property.name == "vertex_index");
}

// Per property of `element`, whether it is the list of face corners.
std::vector<char> face_index_lists(const PlyElement& element)
{
    std::vector<char> lists;
    for (const PlyProperty& property : element.properties)
        lists.push_back(is_face_index_list(element, property) ? 1 : 0);
    return lists;
}

// An integer of `type`, signed or not; false, and nothing read, at the end of the bytes.
bool read_ply_integer(ByteCursor& cursor, const PlyType& type, int64_t& value)
{
    if (type.is_signed)
        return cursor.read_signed(type.size, value);
    uint64_t unsigned_value = 0;
    if (!cursor.read_unsigned(type.size, unsigned_value))
        return false;
    // Integer types have at most 4 bytes, so an unsigned value fits and stays non-negative.
    value = static_cast<int64_t>(unsigned_value);
    return true;
}

// What the header says of the data: its encoding, its elements in order and where it begins.
struct PlyHeader {
    bool binary = false;
    bool big_endian = false;
    std::vector<PlyElement> elements;
    size_t data_start = 0;
};

std::string binary_ply_problem(std::string_view bytes, const PlyHeader& header, uint64_t vertex_count)
{
    ByteCursor cursor(bytes, header.data_start, header.big_endian);
    for (const PlyElement& element : header.elements) {
        // A list counts with its length field alone, since it may be empty. A vertex of three
        // floats and three uchars gives 15; a face with one uchar-counted list gives 1.
        uint64_t least_size = 0;
        for (const PlyProperty& property : element.properties)
            least_size += property.count_type != nullptr ? property.count_type->size : property.type->size;
        // The sum is 0 for an element without properties, which must not reach the division.
        // ply_content_problem has already refused such an element if it has items.
        if (least_size > 0 && element.count > cursor.remaining() / least_size)
            return "the file declares " + to_text(element.count) + " " + element.name +
                   " elements but is too short to hold them";
        // Items without lists all have the least size, and the file holds them all (above).
        const bool has_list = std::any_of(element.properties.begin(), element.properties.end(),
                                          [](const PlyProperty& property) { return property.count_type != nullptr; });
        if (!has_list) {
            cursor.skip(element.count * least_size);
            continue;
        }
        // Which lists hold face corners, decided once and not for every item by name.
        const std::vector<char> corner_lists = face_index_lists(element);
        for (uint64_t item = 0; item < element.count; ++item) {
            for (size_t p = 0; p < element.properties.size(); ++p) {
                const PlyProperty& property = element.properties[p];
                if (property.count_type == nullptr) {
                    if (!cursor.skip(property.type->size))
                        return "the file ends inside " + element.name + " " + to_text(item);
                    continue;
                }
                // Kept signed, because a file may use a signed type for list lengths; the negative
                // case is refused before the casts below.
                int64_t length = 0;
                if (!read_ply_integer(cursor, *property.count_type, length))
                    return "the file ends inside " + element.name + " " + to_text(item);
                if (length < 0)
                    return element.name + " " + to_text(item) + " has a negative list length";
                // With 10 bytes left and 4-byte items, 10 / 4 = 2 is the longest list that fits.
                // This covers both the skip and the corner reads below, whose results are not
                // tested.
                if (static_cast<uint64_t>(length) > cursor.remaining() / property.type->size)
                    return "the file ends inside " + element.name + " " + to_text(item);
                if (!corner_lists[p]) {
                    cursor.skip(static_cast<uint64_t>(length) * property.type->size);
                    continue;
                }
                for (int64_t corner = 0; corner < length; ++corner) {
                    int64_t index = 0;
                    // The type is an integer one here, as the header parser refuses float corner
                    // lists.
                    read_ply_integer(cursor, *property.type, index);
                    if (index < 0 || static_cast<uint64_t>(index) >= vertex_count)
                        return face_index_problem(item, index, vertex_count);
                }
            }
        }
    }
    return "";
}

std::string ascii_ply_problem(std::string_view bytes, const PlyHeader& header, uint64_t vertex_count)
{
    TextCursor cursor(bytes, header.data_start);
    std::string_view token;
    for (const PlyElement& element : header.elements) {
        // A coarse bound that takes two bytes per item, a digit and a separator, over the whole
        // file. It stops absurd counts early; the token reads below find a file that merely ends
        // too soon.
        if (!element.properties.empty() && element.count > bytes.size() / 2)
            return "the file declares " + to_text(element.count) + " " + element.name +
                   " elements but is too short to hold them";
        const std::vector<char> corner_lists = face_index_lists(element);
        for (uint64_t item = 0; item < element.count; ++item) {
            for (size_t p = 0; p < element.properties.size(); ++p) {
                const PlyProperty& property = element.properties[p];
                // Put together only for a refusal: building it for every value cost more than
                // reading the value.
                const auto where = [&] { return element.name + " " + to_text(item); };
                // A single value goes through the same loop as a list, as a list of length 1
                // without a length token.
                uint64_t length = 1;
                if (property.count_type != nullptr) {
                    if (!cursor.next(token))
                        return "the file ends inside " + where();
                    if (!parse_count(token, UINT32_MAX, length))
                        return where() + " has a list length that is not a count";
                }
                for (uint64_t k = 0; k < length; ++k) {
                    if (!cursor.next(token))
                        return "the file ends inside " + where();
                    int64_t integer = 0;
                    double real = 0.0;
                    // The type picks one parser and the other variable keeps its 0. The corner
                    // test below can rely on `integer`, because corner lists are not of a float
                    // type.
                    if (property.type->is_float ? !parse_real(token, real) : !parse_integer(token, integer))
                        return where() + " has a value that is not a number of its type";
                    if (corner_lists[p] && (integer < 0 || static_cast<uint64_t>(integer) >= vertex_count))
                        return face_index_problem(item, integer, vertex_count);
                }
            }
        }
    }
    return "";
}

// The header: lines up to `end_header`, each a keyword the reader knows, into `header`.
std::string ply_header_problem(std::string_view bytes, PlyHeader& header)
{
    // Start of the next line. It moves past the newline before the line is judged, so at
    // end_header it already points at the first byte of data.
    size_t position = 0;
    bool seen_magic = false, seen_format = false;
    std::vector<PlyElement>& elements = header.elements;
    for (;;) {
        const size_t line_end = bytes.find('\n', position);
        if (line_end == std::string_view::npos)
            return seen_magic ? "the PLY header never reaches end_header" : "the file does not begin with ply";
        std::string_view line = bytes.substr(position, line_end - position);
        position = line_end + 1;
        // Noted from the raw line, because the check at end_header needs to know how that line
        // ends.
        const bool carriage_return = !line.empty() && line.back() == '\r';
        const std::vector<std::string_view> tokens = split_tokens(line);
        if (!seen_magic) {
            // The last test looks at the raw line, so blanks before "ply" are refused even though
            // the tokens would match.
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
            // Text data may have such line ends, binary data may not. This relies on the format
            // line having come earlier; if there was none, the check after the loop refuses the
            // file.
            if (header.binary && carriage_return)
                return "the binary PLY header ends its lines with a carriage return";
            break;
        }
        if (keyword == "comment" || keyword == "obj_info")
            continue;
        if (keyword == "format") {
            // A second format line is refused as well, so the encoding cannot change halfway
            // through the header.
            if (seen_format || tokens.size() != 3 || tokens[2] != "1.0")
                return "the PLY header has a format line other than \"format <ascii|binary_little_endian|"
                       "binary_big_endian> 1.0\"";
            if (tokens[1] == "binary_little_endian" || tokens[1] == "binary_big_endian") {
                header.binary = true;
                header.big_endian = tokens[1] == "binary_big_endian";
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
            // A property belongs to the latest element line, so there must be one.
            if (elements.empty())
                return "the PLY header has a property before any element";
            PlyProperty property;
            // "property list uchar int vertex_indices" makes five tokens: the length type is the
            // third, the item type the fourth and the name the last. A plain property such as
            // "property float x" makes three.
            if (tokens.size() == 5 && tokens[1] == "list") {
                property.count_type = find_ply_type(tokens[2]);
                property.type = find_ply_type(tokens[3]);
                property.name = std::string(tokens[4]);
                // A float type cannot serve as a list length, since the binary walk reads lengths
                // as integers.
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
            // Refused here so that both walks can take corner indices as integers without asking
            // again.
            if (is_face_index_list(elements.back(), property) && property.type->is_float)
                return "the PLY face vertex indices are not integers";
            elements.back().properties.push_back(property);
            continue;
        }
        // Quotes at most 40 characters, which keeps the message short when the line is long.
        return "the PLY header has an unknown line \"" + std::string(line.substr(0, 40)) + "\"";
    }
    if (!seen_format)
        return "the PLY header has no format line";
    // Set on success only; after a refusal the header may be half filled and must not be used.
    header.data_start = position;
    return "";
}

// Compares by name and not by size, so a property declared "float32" does not count as "float" and
// its file is not plain.
bool has_type(const PlyType* type, std::string_view name)
{
    return type != nullptr && name == type->name;
}

// The vertex properties the plain layout admits, with the one type each may have.
struct PlainVertexProperty {
    const char* name;
    const char* type;
};

// x, y and z must stay the first three entries: plain_ply_layout uses their positions here as
// indices into coordinate_offsets and to tell whether they were seen.
const PlainVertexProperty plain_vertex_properties[] = {
    {"x", "float"},      {"y", "float"},      {"z", "float"},     {"nx", "float"},     {"ny", "float"},
    {"nz", "float"},     {"red", "uchar"},    {"green", "uchar"}, {"blue", "uchar"},   {"alpha", "uchar"},
};

}  // namespace

// `layout` is meaningful only when the result is true. It is untouched if the header or the
// elements are unsuitable, but partly filled if a property is refused later.
bool plain_ply_layout(std::string_view bytes, PlainPlyLayout& layout)
{
    PlyHeader header;
    if (!ply_header_problem(bytes, header).empty() || !header.binary || header.big_endian ||
        header.elements.size() != 2 || header.elements[0].name != "vertex" || header.elements[1].name != "face")
        return false;
    const PlyElement& vertices = header.elements[0];
    const PlyElement& faces = header.elements[1];
    layout = PlainPlyLayout();
    bool seen[std::size(plain_vertex_properties)] = {};
    // The properties may come in any order. For nx, ny, nz, x, y, z as floats the offsets of x, y
    // and z become 12, 16 and 20, and the vertex size 24.
    for (const PlyProperty& property : vertices.properties) {
        size_t known = 0;
        while (known < std::size(plain_vertex_properties) && property.name != plain_vertex_properties[known].name)
            ++known;
        // Refuses an unlisted name, a repeated one, a list, and a listed name of another type.
        if (known == std::size(plain_vertex_properties) || seen[known] || property.count_type != nullptr ||
            !has_type(property.type, plain_vertex_properties[known].type))
            return false;
        seen[known] = true;
        if (known < 3)
            layout.coordinate_offsets[known] = layout.vertex_size;
        // Added after the offset is taken, so the offset is the size of the properties before this
        // one.
        layout.vertex_size += property.type->size;
    }
    if (!seen[0] || !seen[1] || !seen[2] || faces.properties.size() != 1)
        return false;
    const PlyProperty& corners = faces.properties[0];
    // With a one-byte length and 4-byte indices, a triangle takes 1 + 3 * 4 = 13 bytes, the fixed
    // step read_plain_ply uses. Other lengths show up only in the data, so they are left to that
    // function.
    if (corners.name != "vertex_indices" || !has_type(corners.count_type, "uchar") ||
        !(has_type(corners.type, "int") || has_type(corners.type, "uint")))
        return false;
    layout.vertex_start = header.data_start;
    layout.vertex_count = vertices.count;
    // The count fits 32 bits and a vertex takes at most 6 * 4 + 4 = 28 bytes, so the product is
    // far from overflowing a 64-bit size_t. It may lie beyond the end of the file, so the caller
    // has to compare it with the size.
    layout.face_start = header.data_start + static_cast<size_t>(vertices.count) * layout.vertex_size;
    layout.face_count = faces.count;
    return true;
}

std::string ply_content_problem(std::string_view bytes)
{
    PlyHeader header;
    const std::string problem = ply_header_problem(bytes, header);
    if (!problem.empty())
        return problem;
    // The reader would go through the items of an element without properties one by one, for
    // nothing.
    for (const PlyElement& element : header.elements)
        if (element.count > 0 && element.properties.empty())
            return "the PLY element " + element.name + " has items but no property";

    // Taken from the header, so faces can be checked even when they come before the vertices.
    // Without a vertex element it stays 0 and every face corner is refused; of several, the last
    // one counts.
    uint64_t vertex_count = 0;
    for (const PlyElement& element : header.elements)
        if (element.name == "vertex")
            vertex_count = element.count;
    return header.binary ? binary_ply_problem(bytes, header, vertex_count)
                         : ascii_ply_problem(bytes, header, vertex_count);
}

}  // namespace mesh_checks

}  // namespace moraquin
