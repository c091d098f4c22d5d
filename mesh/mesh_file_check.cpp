#include "mesh/mesh_file_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "mesh/format_checks.h"

namespace moraquin {

namespace {

// Whether `path`, its links followed, is a regular file; `exists` tells whether it is anything.
// A path that cannot be looked at (a directory on the way without permission) counts as absent.
bool is_regular_file(const std::string& path, bool& exists)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    exists =
        status.type() != std::filesystem::file_type::none && status.type() != std::filesystem::file_type::not_found;
    return status.type() == std::filesystem::file_type::regular;
}

}  // namespace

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

std::string mesh_content_problem(const std::string& extension, const std::string& bytes)
{
    if (bytes.empty())
        return "the file is empty";
    if (extension == "off")
        return mesh_checks::off_content_problem(bytes);
    if (extension == "ply")
        return mesh_checks::ply_content_problem(bytes);
    if (extension == "obj")
        return mesh_checks::obj_content_problem(bytes, nullptr);
    if (extension == "stl" || extension == "stla" || extension == "stlb")
        return mesh_checks::stl_content_problem(bytes);
    if (extension == "om")
        return mesh_checks::om_content_problem(bytes);
    return "the extension \"" + extension + "\" is not that of a mesh format that can be read";
}

bool mesh_path_is_regular_file(const std::string& path, std::string& reason)
{
    bool exists = false;
    if (is_regular_file(path, exists))
        return true;
    reason = exists ? "not a regular file" : "no such file";
    return false;
}

bool mesh_bytes_are_safe_to_read(const std::string& path, const std::string& bytes, std::string& reason)
{
    const std::string extension = lower_case_extension(path);
    if (extension != "obj" || bytes.empty()) {
        reason = mesh_content_problem(extension, bytes);
        return reason.empty();
    }
    // The reader opens each material library at the OBJ file's directory ("./" for none) followed
    // by the name, and reads it to its end: a device or a pipe reached there would never end.
    std::vector<std::string> libraries;
    reason = mesh_checks::obj_content_problem(bytes, &libraries);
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

bool read_mesh_file_bytes(const std::string& path, std::string& bytes, std::string& reason)
{
    if (!mesh_path_is_regular_file(path, reason))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "the file cannot be opened";
        return false;
    }
    // In one read of the size the file has, and then whatever it has grown by, rather than
    // character by character.
    bytes.clear();
    std::error_code size_error;
    const uintmax_t size = std::filesystem::file_size(path, size_error);
    if (!size_error && size > 0) {
        bytes.resize(static_cast<size_t>(size));
        in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    if (in)
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool mesh_file_is_safe_to_read(const std::string& path, std::string& reason)
{
    std::string bytes;
    return read_mesh_file_bytes(path, bytes, reason) && mesh_bytes_are_safe_to_read(path, bytes, reason);
}

}  // namespace moraquin
