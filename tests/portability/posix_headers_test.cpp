#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

// The library and the MEX module build with MSVC for MATLAB on Windows: only the command line,
// the tests, the fuzzers and the benchmarks may include a POSIX header.

namespace {

namespace fs = std::filesystem;

// Headers of POSIX and of Unix systems that MSVC does not have, or has under other meanings.
const std::regex posix_include(
    R"(^\s*#\s*include\s*<(unistd|fcntl|dirent|pthread|dlfcn|termios|poll|libgen|glob|fnmatch|pwd|grp|syslog|strings|sched|semaphore|spawn|netdb|arpa/[a-z_]+|netinet/[a-z_]+|sys/[a-z_]+)\.h>)");

}  // namespace

TEST(Portability, LibraryAndModuleIncludeNoPosixHeader)
{
    std::vector<std::string> offending;
    size_t scanned = 0;
    for (const char* folder :
         {"common", "mesh", "neighbourhood", "saliency", "selection", "diagnostics", "pipeline", "host"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(MORAQUIN_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".h" && extension != ".cpp")
                continue;
            ++scanned;
            std::ifstream in(entry.path());
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                if (std::regex_search(line, posix_include))
                    offending.push_back(entry.path().string() + ":" + std::to_string(number) + ": " + line);
            }
        }
    }
    EXPECT_GT(scanned, 30u);
    for (const std::string& line : offending)
        ADD_FAILURE() << line;
}
