#include "cli/detection_run.h"

#include <exception>
#include <filesystem>
#include <new>
#include <iostream>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <OpenMesh/Core/System/omstream.hh>

#include "cli/progress_bar.h"
#include "cli/result_output.h"
#include "pipeline/MyMesh.h"

namespace {

bool is_directory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creating a file is the only test that holds for every user, root included, and for
// read-only file systems.
bool accepts_new_files(const std::string& directory)
{
    std::string probe = directory + "/.moraquin-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// Holds what the loader and OpenMesh (whose error stream writes to std::cerr) say on standard
// error while a mesh is read: passed on as it is after a good read (warnings about the file),
// replaced by the command line's one line after a failed one.
class HeldErrors {
public:
    HeldErrors() : previous_(std::cerr.rdbuf(held_.rdbuf())) {}
    ~HeldErrors() { release(); }
    HeldErrors(const HeldErrors&) = delete;
    HeldErrors& operator=(const HeldErrors&) = delete;

    // Restores standard error and returns what was held.
    std::string release()
    {
        if (previous_ != nullptr) {
            omerr().flush();
            std::cerr.rdbuf(previous_);
            previous_ = nullptr;
        }
        return held_.str();
    }

private:
    std::ostringstream held_;
    std::streambuf* previous_;
};

int fail(int status, const std::string& message)
{
    std::cout.flush();
    std::cerr << message << std::endl;
    return status;
}

}  // namespace

bool check_output_directory(const std::string& directory, std::string& error)
{
    const std::string shown = directory.empty() ? "." : directory;
    if (!std::filesystem::exists(shown)) {
        error = "moraquin: output directory '" + shown + "' does not exist";
        return false;
    }
    if (!is_directory(shown)) {
        error = "moraquin: output directory '" + shown + "' is not a directory";
        return false;
    }
    if (!accepts_new_files(shown)) {
        error = "moraquin: output directory '" + shown + "' is not writable";
        return false;
    }
    return true;
}

bool check_output_file(const std::string& path, std::string& error)
{
    if (is_directory(path)) {
        error = "moraquin: cannot write '" + path + "': it is a directory";
        return false;
    }
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string directory = parent.empty() ? "." : parent.string();
    if (!is_directory(directory)) {
        error = "moraquin: cannot write '" + path + "': directory '" + directory + "' does not exist";
        return false;
    }
    const bool exists = access(path.c_str(), F_OK) == 0;
    if (exists ? access(path.c_str(), W_OK) != 0 : !accepts_new_files(directory)) {
        error = "moraquin: cannot write '" + path + "': permission denied";
        return false;
    }
    return true;
}

bool check_mesh_file(const std::string& path, std::string& error)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "moraquin: cannot read mesh '" + path + "': " +
                (std::filesystem::exists(path) ? "not a regular file" : "no such file");
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = "moraquin: cannot read mesh '" + path + "': permission denied";
        return false;
    }
    close(fd);
    return true;
}

namespace {

int run_checked_detection(const CommandLineOptions& options)
{
    DetectionParams params;
    std::string error;
    if (!configure_parameters(options, params, error))
        return fail(exit_usage_error, error);

    if (!check_mesh_file(options.mesh_path, error))
        return fail(exit_file_error, error);
    if (!check_output_directory(options.output_dir, error))
        return fail(exit_file_error, error);
    for (const std::string* path : {&options.csv_path, &options.ply_path})
        if (!path->empty() && !check_output_file(*path, error))
            return fail(exit_file_error, error);

    MyMesh mesh;
    {
        // The loader checks the content before OpenMesh's reader sees it; its reason names
        // what is wrong.
        HeldErrors held;
        std::string reason;
        const bool loaded = mesh.load_from_file(options.mesh_path, params, &reason);
        const std::string said = held.release();
        if (!loaded)
            return fail(exit_file_error, "moraquin: cannot read mesh '" + options.mesh_path + "': " + reason);
        std::cerr << said;
    }

    {
        // The bar lives on standard error, and only where a person watches it.
        std::optional<ProgressBar> bar;
        std::optional<BarAwareOutput> output;
        ProgressCallback progress;
        if (!options.quiet && isatty(STDERR_FILENO)) {
            const bool shares_terminal = isatty(STDOUT_FILENO) != 0;
            bar.emplace(std::cerr, shares_terminal);
            if (shares_terminal)
                output.emplace(std::cout, *bar);
            progress = [&bar](Stage stage, size_t done, size_t total) { bar->update(stage, done, total); };
        }
        mesh.detect_salient_vertices(params, mesh_file_name(options.mesh_path), options.diagnostics,
                                     options.write_cache, progress);
    }

    print_salient_summary(mesh.vnv, std::cout);

    if (!options.csv_path.empty() && !write_results_csv(mesh.vnv, options.csv_path, error))
        return fail(exit_file_error, error);
    if (!options.ply_path.empty() && !write_saliency_ply(mesh, options.ply_path, error))
        return fail(exit_file_error, error);
    return exit_success;
}

}  // namespace

int run_detection(const CommandLineOptions& options)
{
    // A fault inside the detection (memory running out in a worker) ends this run with one line,
    // as any other failure does.
    try {
        return run_checked_detection(options);
    } catch (const std::bad_alloc&) {
        return fail(exit_file_error,
                    "moraquin: out of memory while detecting the salient vertices of '" + options.mesh_path + "'");
    } catch (const std::exception& error) {
        return fail(exit_file_error, "moraquin: detection of '" + options.mesh_path + "' failed: " + error.what());
    }
}
