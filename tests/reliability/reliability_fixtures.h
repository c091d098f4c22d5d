#pragma once

// Byte builders for hand-made binary mesh files and the sample mesh rewritten by OpenMesh's
// own writers.

#include <cstdint>
#include <cstring>
#include <string>

#include <OpenMesh/Core/IO/MeshIO.hh>

#include "fixtures.h"

namespace moraquin {

namespace reliability {

inline std::string le32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

inline std::string le32f(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return le32(bits);
}

// Bytes given as hexadecimal digits, blanks ignored.
inline std::string from_hex(const std::string& hex)
{
    std::string bytes;
    std::string digits;
    for (char c : hex)
        if (c != ' ' && c != '\n')
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

// A 3-4-5 triangle in OpenMesh's native format as its writer stores it: the header (magic, 'T',
// version 2.2, 3 vertices, 1 face, 3 edges), the positions, the halfedges as (next, to-vertex,
// face) bytes, the halfedge of each vertex and of the face, and the closing chunk.
inline std::string triangle_om()
{
    return from_hex(
        "4f4d5442 03000000 01000000 03000000"
        "0016 00000000 00000000 00000000 00004040 00000000 00000000 00000000 00008040 00000000"
        "f816 020100 0500ff 040200 0101ff 000000 0302ff"
        "e006 050103"
        "e806 04"
        "1c00");
}

// Loads the sample `name` and writes it with OpenMesh's writer to `path` with `options`.
inline bool rewrite_sample(const std::string& name, const std::string& path, OpenMesh::IO::Options options)
{
    DetectionParams params;
    MyMesh mesh;
    fixtures::CaptureConsole quiet;
    if (!mesh.load_from_file(fixtures::sample_path(name), params, std::cout))
        return false;
    return OpenMesh::IO::write_mesh(mesh.trimesh, path, options);
}

}  // namespace reliability

}  // namespace moraquin
