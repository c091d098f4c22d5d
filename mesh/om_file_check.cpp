/*
 * Walks the chunks of a file in OpenMesh's native format and refuses what would not load as a
 * consistent triangle mesh. om_content_problem reads the fixed header, then takes chunk after
 * chunk up to the closing one: the header word is decoded, its kind and layout are tested, and its
 * size is worked out from the element counts. Most data is stepped over, but the connectivity is
 * kept in three arrays. These go to check_om_topology at the end, when the halfedges that the
 * vertices and faces refer to are known.
 */
#include "mesh/format_checks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/file_scanning.h"

namespace moraquin {

namespace mesh_checks {
namespace {

// The chunk kinds of the native format, as OpenMesh writes them.
enum OmEntity { om_vertex = 0, om_mesh = 1, om_face = 2, om_edge = 4, om_halfedge = 6, om_sentinel = 7 };
// The type field is four bits wide, so a file can also hold 5 or 8 to 15; om_element_size gives 0
// for those and the file is refused.
enum OmType {
    om_position = 0,
    om_normal = 1,
    om_texcoord = 2,
    om_status = 3,
    om_colour = 4,
    om_custom = 6,
    om_topology = 7
};

// The fields as unpacked from the word, except `dimensions`, which is the real number of values
// per element. `bits` is an exponent: in topology chunks a value takes 1 << bits bytes.
struct OmChunk {
    unsigned has_name, entity, type, is_signed, is_float, dimensions, bits;
};

OmChunk decode_om_chunk(uint64_t word)
{
    // For 0x1600, bits 9, 10 and 12 are set: signed, float, and 2 in the dimension field, which
    // stands for 3. Entity, type and `bits` are 0, so this is a chunk of vertex positions of 3 * 4
    // = 12 bytes each.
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
            // Lets through types without a name in OmType as well; om_element_size refuses those
            // afterwards.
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
            // 12 bytes for three 4-byte floats when `bits` is 0, 24 for doubles when it is 1.
            return chunk.is_float && chunk.dimensions == 3 && chunk.bits <= 1 ? 3u * (4u << chunk.bits) : 0;
        case om_texcoord:
            return chunk.is_float && chunk.dimensions == 2 && chunk.bits == 0 ? 8 : 0;
        case om_status:
            return !chunk.is_float && chunk.dimensions == 1 && chunk.bits == 0 ? 4 : 0;
        case om_colour:
            if (chunk.dimensions != 3 && chunk.dimensions != 4)
                return 0;
            // Three integer channels take 3 bytes, four float channels 16.
            return chunk.bits == 0 ? chunk.dimensions * (chunk.is_float ? 4u : 1u) : 0;
        case om_topology:
            // Three values with `bits` 2 make 3 * 4 = 12 bytes for a halfedge.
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
    // `halfedges` holds three values per halfedge. Halfedges h and h ^ 1 are the two sides of one
    // edge, so to_vertex(h ^ 1) is the vertex where h starts. The count is twice the edge count
    // and therefore even, which keeps h ^ 1 in range.
    const uint64_t halfedge_count = halfedges.size() / 3;
    auto next = [&](uint64_t h) { return halfedges[3 * h]; };
    auto to_vertex = [&](uint64_t h) { return halfedges[3 * h + 1]; };
    auto face = [&](uint64_t h) { return halfedges[3 * h + 2]; };
    std::vector<char> is_next(halfedge_count, 0);
    // This pass has to finish before the next one, which follows `next` and indexes with the
    // results without testing them again. A face of -1 is allowed and marks a boundary halfedge.
    for (uint64_t h = 0; h < halfedge_count; ++h) {
        if (next(h) < 0 || static_cast<uint64_t>(next(h)) >= halfedge_count || to_vertex(h) < 0 ||
            static_cast<uint64_t>(to_vertex(h)) >= vertex_count || face(h) < -1 ||
            (face(h) >= 0 && static_cast<uint64_t>(face(h)) >= face_count))
            return "the file's halfedge " + to_text(h) + " names an element that does not exist";
        // The second halfedge to claim the same successor finds the mark set. With every value in
        // range and none used twice, `next` is a permutation, so following it leads back to the
        // start.
        if (is_next[static_cast<size_t>(next(h))]++)
            return "the file's halfedge connectivity is inconsistent";
    }
    for (uint64_t h = 0; h < halfedge_count; ++h) {
        const uint64_t following = static_cast<uint64_t>(next(h));
        // The successor must start where h ends and lie on the same face, and h must not start and
        // end at one vertex.
        if (to_vertex(following ^ 1) != to_vertex(h) || face(following) != face(h) || to_vertex(h) == to_vertex(h ^ 1))
            return "the file's halfedge connectivity is inconsistent";
        // Three steps must lead back, as in 0 -> 2 -> 4 -> 0. Boundary loops, with face -1, may
        // have any length.
        if (face(h) >= 0 && static_cast<uint64_t>(next(next(following))) != h)
            return "the file has a face that is not a triangle";
    }
    // -1 stands for a vertex without edges. The loop runs over the array and not `vertex_count`,
    // because a file with only vertices may leave this chunk out and the array is then empty.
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

// How many elements a chunk of standard data holds, from the counts of the file's header.
uint64_t om_element_count(const OmChunk& chunk, uint64_t vertex_count, uint64_t face_count, uint64_t edge_count)
{
    switch (chunk.entity) {
        case om_vertex:
            return vertex_count;
        case om_face:
            return face_count;
        case om_edge:
            return edge_count;
        case om_halfedge:
            return 2 * edge_count;
        default:
            return 1;
    }
}

}  // namespace

std::string om_content_problem(std::string_view bytes)
{
    // 16 bytes are two for "OM", one for the mesh kind, one for the version and three 4-byte
    // counts, so the three count reads below cannot fail.
    if (bytes.size() < 16 || bytes.substr(0, 2) != "OM")
        return "the file does not begin with OpenMesh's header";
    if (bytes[2] != 'T')
        return "the OpenMesh file does not hold a triangle mesh";
    const unsigned version = static_cast<unsigned char>(bytes[3]);
    // The major version is in the top three bits and the minor in the low five: 2.2 is 64 + 2 =
    // 66, and a byte of 34 would be reported as 1.2.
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
        // Tested before the kind, since om_chunk_kind_is_known refuses this entity. Bytes after
        // the closing chunk are not looked at.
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
            // After the name come a length byte with that many bytes, then a 4-byte block size
            // with the block. The || chain keeps this order and stops at the first part that does
            // not fit.
            uint64_t length = 0, block_size = 0;
            if (!cursor.read_unsigned(1, length) || !cursor.skip(length) || !cursor.read_unsigned(4, block_size) ||
                !cursor.skip(block_size))
                return "the OpenMesh file ends inside a custom property";
            continue;
        }
        const uint64_t element_size = om_element_size(chunk);
        if (element_size == 0)
            return "the OpenMesh file has a chunk of an unknown layout";
        const uint64_t count = om_element_count(chunk, vertex_count, face_count, edge_count);
        // Division avoids overflow in count * element_size. It also bounds the allocation for the
        // connectivity below by the size of the file, and lets the later skip and reads go
        // untested.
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
        // `seen` falls back to the face flag when the chunk is none of the three, but that case is
        // refused before the flag is tested. A repeated chunk is refused too.
        if (!(is_halfedges || is_vertices || is_faces) || seen || (!is_halfedges && !halfedge_topology))
            return "the OpenMesh file has its connectivity in an order that is not read";
        seen = true;
        std::vector<int64_t>& values = is_halfedges ? halfedges : is_vertices ? vertex_halfedges : face_halfedges;
        values.resize(static_cast<size_t>(count * chunk.dimensions));
        // Read as signed whatever the chunk's flag says, so that a stored -1 arrives as -1 at any
        // width.
        for (int64_t& value : values)
            cursor.read_signed(size_t{1} << chunk.bits, value);
    }
    if (vertex_count > 0 && !positions)
        return "the OpenMesh file has no vertex positions";
    // A file with only vertices needs no connectivity; one with faces or edges needs all three
    // chunks.
    if ((face_count > 0 || edge_count > 0) && !(halfedge_topology && vertex_topology && face_topology))
        return "the OpenMesh file has faces or edges but not their connectivity";
    return check_om_topology(halfedges, vertex_halfedges, face_halfedges, vertex_count, face_count);
}

}  // namespace mesh_checks

}  // namespace moraquin
