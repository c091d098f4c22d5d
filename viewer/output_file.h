#pragma once

#include <string>

namespace viewer {

// The one-line error of an output that cannot be written: "moraquin: cannot write 'PATH': REASON".
std::string cannot_write(const std::string& path, const std::string& reason);

// Writes `content` to `path`, replacing the file. Returns false with `error` from cannot_write
// and the system's reason when the file cannot be opened or written.
bool write_output_file(const std::string& path, const std::string& content, std::string& error);

}  // namespace viewer
