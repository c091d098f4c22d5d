/*
 * Passes text to write_whole_file and turns its reason for failing into one line naming the path;
 * `error` is assigned only when the write fails.
 */
#include "viewer/output_file.h"

#include "common/whole_file.h"

namespace moraquin {

namespace viewer {

std::string cannot_write(const std::string& path, const std::string& reason)
{
    return "cannot write '" + path + "': " + reason;
}

bool write_output_file(const std::string& path, const std::string& content, std::string& error)
{
    std::string reason;
    if (write_whole_file(path, content, reason))
        return true;
    error = cannot_write(path, reason);
    return false;
}

}  // namespace viewer

}  // namespace moraquin
