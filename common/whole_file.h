#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace moraquin {

// A file that appears whole or not at all: what is written goes to a temporary file in the same
// folder, which takes the place of `path` only once every write, the flush and the close have
// succeeded. On any failure, or when the object goes without commit(), the temporary is removed
// and an existing file at `path` is left as it was. A device or a pipe at `path` (/dev/stdout)
// is written directly, every write checked.
class WholeFile {
public:
    // `text`: opened in text mode (line ends translated where the platform does that).
    explicit WholeFile(std::string path, bool text = false);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // False once anything has failed; the reason is kept for commit().
    bool write(const void* data, size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    // Puts the file in place. False with `reason` (the system's words) when anything failed.
    bool commit(std::string& reason);

    const std::string& path() const { return path_; }

private:
    void fail(const char* what, int error);

    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    std::string reason_;
    bool committed_ = false;
};

// Writes `content` to `path` whole or not at all; false with `reason` otherwise.
bool write_whole_file(const std::string& path, const std::string& content, std::string& reason, bool text = false);

}  // namespace moraquin
