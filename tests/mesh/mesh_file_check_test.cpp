#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "mesh_file_check_fixtures.h"

using namespace moraquin;

namespace {

const std::string triangle_off = "OFF\n3 1 0\n0 0 0\n3 0 0\n0 4 0\n3 0 1 2\n";

// Opens the pipe `path` for writing and closes it again after a few seconds, unless destroyed
// first: a reader blocked opening the pipe then reads an empty file, and the test fails on
// released() instead of hanging.
class PipeWriterLater {
public:
    explicit PipeWriterLater(std::string path)
        : writer_([this, path] {
              for (int wait = 0; wait < 100 && !done_; ++wait)
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              // Without a reader on the pipe this open fails at once.
              const int fd = done_ ? -1 : open(path.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) {
                  released_ = true;
                  close(fd);
              }
          })
    {
    }
    ~PipeWriterLater()
    {
        done_ = true;
        writer_.join();
    }
    PipeWriterLater(const PipeWriterLater&) = delete;
    PipeWriterLater& operator=(const PipeWriterLater&) = delete;
    bool released() const { return released_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> released_{false};
    std::thread writer_;
};

}  // namespace

// The reader is chosen by the extension after the last dot of the file name, in either case; a
// name without one, or with one of no mesh format, is refused whatever it holds.
TEST(MeshFileCheck, ExtensionChoosesTheFormatInEitherCase)
{
    fixtures::ScopedTempDir dir;
    std::filesystem::create_directory("folder.off");
    for (const char* path : {"MESH.OFF", "Mesh.Off", ".off", "folder.off/mesh.off"}) {
        SCOPED_TRACE(path);
        std::string reason;
        EXPECT_TRUE(mesh_bytes_are_safe_to_read(path, triangle_off, reason)) << reason;
    }
    const struct {
        const char* path;
        const char* reason;
    } refused[] = {
        {"mesh.txt", "the extension \"txt\" is not that of a mesh format that can be read"},
        {"folder.off/mesh", "the extension \"\" is not that of a mesh format that can be read"},
        {"mesh.off.txt", "the extension \"txt\" is not that of a mesh format that can be read"},
    };
    for (const auto& file : refused) {
        SCOPED_TRACE(file.path);
        std::string reason;
        EXPECT_FALSE(mesh_bytes_are_safe_to_read(file.path, triangle_off, reason));
        EXPECT_EQ(reason, file.reason);
        fixtures::write_file(file.path, triangle_off);
        fixtures::expect_loader_refuses(file.path);
    }
}

// The loader hands the check the bytes it read: they are what is judged, not the file at the
// path, which may have changed since or never have existed.
TEST(MeshFileCheck, BytesInMemoryAreCheckedNotTheFileAtThePath)
{
    fixtures::ScopedTempDir dir;
    fixtures::write_file("mesh.off", triangle_off);
    const std::string cut_short = triangle_off.substr(0, triangle_off.size() - 8);
    std::string reason;
    EXPECT_FALSE(mesh_bytes_are_safe_to_read("mesh.off", cut_short, reason));
    EXPECT_EQ(reason, mesh_content_problem("off", cut_short));
    for (const char* path : {"mesh.off", "mesh.obj"}) {
        EXPECT_FALSE(mesh_bytes_are_safe_to_read(path, "", reason)) << path;
        EXPECT_EQ(reason, "the file is empty") << path;
    }
    EXPECT_TRUE(mesh_bytes_are_safe_to_read("absent.off", triangle_off, reason)) << reason;
}

// Only a regular file, reached through links or not, is read; anything else is refused before
// it is opened, as reading a pipe or a device may never end. The reason is what the command line
// prints.
TEST(MeshFileCheck, PathsThatAreNotRegularFilesAreRefusedBeforeBeingOpened)
{
    fixtures::ScopedTempDir dir;
    fixtures::write_file("mesh.off", triangle_off);
    std::filesystem::create_directory("folder.off");
    std::filesystem::create_symlink("mesh.off", "link.off");
    std::filesystem::create_symlink("absent.off", "dangling.off");
    ASSERT_EQ(mkfifo("pipe.off", 0600), 0);
    PipeWriterLater release_a_blocked_check("pipe.off");
    const struct {
        const char* path;
        const char* reason;  // empty for a file that is read
    } paths[] = {
        {"mesh.off", ""},
        {"link.off", ""},
        {"absent.off", "no such file"},
        {"dangling.off", "no such file"},
        {"mesh.off/inside.off", "no such file"},
        {"", "no such file"},
        {"folder.off", "not a regular file"},
        {"pipe.off", "not a regular file"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.path);
        const bool regular = path.reason[0] == '\0';
        std::string path_reason, file_reason;
        EXPECT_EQ(mesh_path_is_regular_file(path.path, path_reason), regular);
        EXPECT_EQ(path_reason, path.reason);
        EXPECT_EQ(mesh_file_is_safe_to_read(path.path, file_reason), regular);
        EXPECT_EQ(file_reason, path.reason);
    }
    EXPECT_FALSE(release_a_blocked_check.released()) << "a check opened the pipe and waited for a writer";
}
