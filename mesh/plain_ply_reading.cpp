/*
 * Builds a triangle mesh straight from the bytes of a plainly laid out binary PLY, or declines.
 * The layout and size are tested before the mesh is touched; after that a failure empties it.
 * `messages` should hold nothing at the call, since earlier text also counts as a failure and is
 * dropped.
 */
#include "mesh/plain_ply_reading.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <OpenMesh/Core/IO/importer/ImporterT.hh>

#include "mesh/file_scanning.h"
#include "mesh/format_checks.h"

namespace moraquin {

bool read_plain_ply(const std::string& bytes, TriMesh& mesh, OpenMeshMessages& messages)
{
    mesh_checks::PlainPlyLayout layout;
    if (!mesh_checks::plain_ply_layout(bytes, layout))
        return false;
    constexpr size_t face_size = 1 + 3 * 4;
    // The first test keeps the subtraction from wrapping. As the faces follow the vertices, it
    // also puts every vertex read in range.
    if (layout.face_start > bytes.size() || layout.face_count > (bytes.size() - layout.face_start) / face_size)
        return false;
    const auto little_word = [&](size_t at) {
        return static_cast<uint32_t>(mesh_checks::load_little<uint32_t>(&bytes[at]));
    };
    const auto little_float = [&](size_t at) {
        const uint32_t word = little_word(at);
        float value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    };
    mesh.clear();
    OpenMesh::IO::ImporterT<TriMesh> importer(mesh);
    importer.prepare();
    // A closed triangle mesh has about three edges per vertex.
    importer.reserve(static_cast<unsigned int>(layout.vertex_count), static_cast<unsigned int>(3 * layout.vertex_count),
                     static_cast<unsigned int>(layout.face_count));
    for (uint64_t v = 0; v < layout.vertex_count; ++v) {
        const size_t at = layout.vertex_start + static_cast<size_t>(v) * layout.vertex_size;
        importer.add_vertex(OpenMesh::Vec3f(little_float(at + layout.coordinate_offsets[0]),
                                            little_float(at + layout.coordinate_offsets[1]),
                                            little_float(at + layout.coordinate_offsets[2])));
    }
    std::vector<TriMesh::VertexHandle> corners(3);
    bool plain = true;
    for (uint64_t f = 0; f < layout.face_count && plain; ++f) {
        const size_t at = layout.face_start + static_cast<size_t>(f) * face_size;
        // The fixed 13-byte step holds only while each face has three corners, so the loop stops
        // at the first other count.
        plain = bytes[at] == 3;
        for (size_t k = 0; k < 3 && plain; ++k)
            corners[k] = TriMesh::VertexHandle(static_cast<int>(little_word(at + 1 + 4 * k)));
        plain = plain && importer.add_face(corners).is_valid();
    }
    importer.finish();
    // Compared after finish, so that vertices or faces added late would show.
    if (plain && mesh.n_vertices() == layout.vertex_count && mesh.n_faces() == layout.face_count && messages.quiet())
        return true;
    mesh.clear();
    messages.forget();
    return false;
}

}  // namespace moraquin
