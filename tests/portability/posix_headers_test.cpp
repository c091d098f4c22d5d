#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Headers of POSIX and of Unix systems that MSVC does not have, or has under other meanings.
const std::regex posix_include(
    R"(^\s*#\s*include\s*<(unistd|fcntl|dirent|pthread|dlfcn|termios|poll|libgen|glob|fnmatch|pwd|grp|syslog|strings|sched|semaphore|spawn|netdb|arpa/[a-z_]+|netinet/[a-z_]+|sys/[a-z_]+)\.h>)");

// The process's own standard streams.
const std::regex process_stream(R"(std::(cout|cerr|clog)\b)");

struct Scan {
    size_t files = 0;
    std::vector<std::string> offending;  // "path:line: text"
};

// The lines of the C++ sources under `folders` that `pattern` finds, outside // comments.
Scan scan(std::initializer_list<const char*> folders, const std::regex& pattern)
{
    Scan found;
    for (const char* folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(MORAQUIN_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".h" && extension != ".cpp")
                continue;
            ++found.files;
            std::ifstream in(entry.path());
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                const std::string code = line.substr(0, line.find("//"));
                if (std::regex_search(code, pattern))
                    found.offending.push_back(entry.path().string() + ":" + std::to_string(number) + ": " + line);
            }
        }
    }
    return found;
}

}  // namespace

// The library and the MEX module build with MSVC for MATLAB on Windows: only the command line,
// the tests, the fuzzers and the benchmarks may include a POSIX header.
TEST(Portability, LibraryAndModuleIncludeNoPosixHeader)
{
    const Scan found =
        scan({"common", "mesh", "neighbourhood", "saliency", "selection", "diagnostics", "pipeline", "host"},
             posix_include);
    EXPECT_GT(found.files, 30u);
    for (const std::string& line : found.offending)
        ADD_FAILURE() << line;
}

// The library prints only to the console its caller hands it: no stage writes to the process's
// standard streams or swaps their buffers, so detections can run side by side in one process.
TEST(Portability, LibraryWritesToNoProcessStream)
{
    const Scan found = scan(
        {"common", "mesh", "neighbourhood", "saliency", "selection", "diagnostics", "pipeline", "output", "viewer"},
        process_stream);
    EXPECT_GT(found.files, 50u);
    for (const std::string& line : found.offending)
        ADD_FAILURE() << line;
}
