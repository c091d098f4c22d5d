#include "viewer/output_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace viewer {

std::string cannot_write(const std::string& path, const std::string& reason)
{
    return "moraquin: cannot write '" + path + "': " + reason;
}

bool write_output_file(const std::string& path, const std::string& content, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (out)
        out.close();
    if (!out) {
        error = cannot_write(path, std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace viewer
