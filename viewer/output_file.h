#pragma once

#include <string>

namespace moraquin {

namespace viewer {

// The one-line error of an output that cannot be written: "cannot write 'PATH': REASON".
std::string cannot_write(const std::string& path, const std::string& reason);

// Writes `content` to `path` whole or not at all, replacing the file. Returns false with `error`
// from cannot_write and the system's reason when it cannot be written.
bool write_output_file(const std::string& path, const std::string& content, std::string& error);

}  // namespace viewer

}  // namespace moraquin
