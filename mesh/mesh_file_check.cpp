#include "mesh/mesh_file_check.h"

#include <sys/stat.h>

bool mesh_file_is_safe_to_read(const std::string& path, std::string& reason)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        reason = "no such file";
        return false;
    }
    if ((info.st_mode & S_IFMT) != S_IFREG) {
        reason = "not a regular file";
        return false;
    }
    return true;
}
