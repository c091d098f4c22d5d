/*
 * Collects output through a stdio stream and publishes it by a rename. The constructor picks the
 * destination and opens it, write() appends, and commit() flushes, closes and renames. All steps
 * share reason_: once it is set, further writes are refused and commit() reports failure, so
 * callers may ignore the result of single writes. An empty temporary_ with no reason marks a
 * target that is written directly.
 */
#include "common/whole_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace moraquin {

namespace {

// A name no other writer uses: the target's own, hidden, with a random and a per-process part.
std::string temporary_beside(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    static const unsigned long long process_part =
        std::random_device{}() ^ static_cast<unsigned long long>(
                                     std::chrono::steady_clock::now().time_since_epoch().count());
    const std::filesystem::path target(path);
    const std::string tag = std::to_string(process_part % 1000000007ULL) + "-" + std::to_string(counter++);
    // The same folder keeps the rename within one file system. For out/a.off the first name is
    // out/.a.off.moraquin-N-0, the next one in this process ends in -1.
    return (target.parent_path() / ("." + target.filename().string() + ".moraquin-" + tag)).string();
}

}  // namespace

WholeFile::WholeFile(std::string path, bool text) : path_(std::move(path))
{
    std::error_code error;
    if (std::filesystem::is_directory(path_, error)) {
        reason_ = "it is a directory";
        return;
    }
    // A device or a pipe (/dev/stdout, say) cannot be replaced: it is written directly, every
    // write still checked.
    const bool special = std::filesystem::exists(path_, error) && !std::filesystem::is_regular_file(path_, error);
    if (!special)
        temporary_ = temporary_beside(path_);
    errno = 0;
    file_ = std::fopen(special ? path_.c_str() : temporary_.c_str(), text ? "w" : "wb");
    if (file_ == nullptr)
        fail("cannot create the file", errno);
}

WholeFile::~WholeFile()
{
    // Closed before the removal, since Windows refuses to delete an open file.
    if (file_ != nullptr)
        std::fclose(file_);
    if (!committed_ && !temporary_.empty())
        std::remove(temporary_.c_str());
}

// Keeps the first failure only, as later ones are usually its consequences.
void WholeFile::fail(const char* what, int error)
{
    // The system's words where it gave them ("No space left on device"), else what failed.
    if (reason_.empty())
        reason_ = error != 0 ? std::strerror(error) : what;
}

bool WholeFile::write(const void* data, size_t size)
{
    if (file_ == nullptr || !reason_.empty())
        return false;
    // Cleared so that a stale value from an earlier call is not reported as the cause.
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) {
        fail("write failed", errno);
        return false;
    }
    return true;
}

bool WholeFile::commit(std::string& reason)
{
    if (file_ != nullptr) {
        errno = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_))
            fail("write failed", errno);
        errno = 0;
        if (std::fclose(file_) != 0)
            fail("close failed", errno);
        // The stream is gone even when fclose fails; the null pointer keeps the destructor from
        // closing it again.
        file_ = nullptr;
    }
    if (reason_.empty() && temporary_.empty()) {
        committed_ = true;
    } else if (reason_.empty()) {
        std::error_code error;
        // Replaces an existing file at path_; it comes after the close so that buffered bytes are
        // already handed over.
        std::filesystem::rename(temporary_, path_, error);
        if (error)
            reason_ = "cannot put it in place: " + error.message();
        else
            committed_ = true;
    }
    if (!committed_) {
        if (!temporary_.empty())
            std::remove(temporary_.c_str());
        reason = reason_;
    }
    return committed_;
}

bool write_whole_file(const std::string& path, const std::string& content, std::string& reason, bool text)
{
    WholeFile file(path, text);
    file.write(content);
    return file.commit(reason);
}

}  // namespace moraquin
