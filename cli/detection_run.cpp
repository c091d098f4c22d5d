#include "cli/detection_run.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <streambuf>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <OpenMesh/Core/System/omstream.hh>

#include "cli/output_plan.h"
#include "cli/progress_bar.h"
#include "cli/result_output.h"
#include "cli/run_notes.h"
#include "cli/viewer_output.h"
#include "neighbourhood/cache_key.h"
#include "pipeline/MyMesh.h"
#include "pipeline/boundary_zone_report.h"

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

// A stream buffer that drops everything.
class DiscardingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type character) override { return traits_type::not_eof(character); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Where the detector's own messages on std::cout go while a mesh is loaded and run: nowhere,
// unless the run is verbose; to standard error when standard output carries the CSV.
class DetectorConsole {
public:
    DetectorConsole(bool verbose, bool output_taken)
        : previous_(std::cout.rdbuf(!verbose       ? static_cast<std::streambuf*>(&discarded_)
                                    : output_taken ? std::cerr.rdbuf()
                                                   : std::cout.rdbuf()))
    {
    }
    ~DetectorConsole()
    {
        std::cout.flush();
        std::cout.rdbuf(previous_);
    }
    DetectorConsole(const DetectorConsole&) = delete;
    DetectorConsole& operator=(const DetectorConsole&) = delete;

private:
    DiscardingBuffer discarded_;
    std::streambuf* previous_;
};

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
        error = "moraquin: cannot read mesh '" + path +
                "': " + (std::filesystem::exists(path) ? "not a regular file" : "no such file");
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

// One line on standard error that is not an error, left out with --quiet.
void note(const CommandLineOptions& options, const std::string& text)
{
    if (!options.quiet && !text.empty()) {
        std::cout.flush();
        std::cerr << "moraquin: " << text << std::endl;
    }
}

// The detection of one mesh with its outputs; the run's own checks are done.
int run_mesh(const CommandLineOptions& options, const MeshOutputs& outputs)
{
    DetectionParams params;
    std::string error;
    if (!configure_parameters(options, params, error))
        return fail(exit_usage_error, error);
    const std::string& mesh_path = outputs.mesh_path;
    if (!check_mesh_file(mesh_path, error))
        return fail(exit_file_error, error);

    const bool csv_to_output = outputs.csv == "-";
    MyMesh mesh;
    CacheKeyCheck cache_check;
    DetectionOutcome outcome;
    {
        DetectorConsole console(options.verbose, csv_to_output);
        {
            // The loader checks the content before OpenMesh's reader sees it; its reason names
            // what is wrong.
            HeldErrors held;
            std::string reason;
            const bool loaded = mesh.load_from_file(mesh_path, params, &reason);
            const std::string said = held.release();
            if (!loaded)
                return fail(exit_file_error, "moraquin: cannot read mesh '" + mesh_path + "': " + reason);
            if (!options.quiet)
                std::cerr << said;
        }

        // A cache whose key does not fit is not read; one without a key is read as the MATLAB
        // module reads it.
        cache_check = check_cache_key(outputs.cache, mesh_path, params);
        DetectionRequest request;
        request.write_diagnostics = options.diagnostics;
        request.read_cache = cache_check.status != CacheKeyStatus::Differs;
        request.write_cache = options.write_cache;
        request.boundary_file = outputs.boundary.substr(params.output_prefix.size());  // without the prefix
        request.keep_responses = !outputs.json.empty() || !outputs.saved_json.empty() || !outputs.html.empty() ||
                                 !outputs.saved_html.empty();
        const bool key_computed =
            cache_check.status == CacheKeyStatus::Matches || cache_check.status == CacheKeyStatus::Differs;
        if (options.write_cache && !key_computed && !cache_key_of_mesh(mesh_path, params, cache_check.current, error))
            return fail(exit_file_error, "moraquin: " + error);

        // The bar lives on standard error, and only where a person watches it.
        std::optional<ProgressBar> bar;
        std::optional<BarAwareOutput> output;
        if (!options.quiet && isatty(STDERR_FILENO)) {
            const bool shares_terminal = options.verbose && isatty(csv_to_output ? STDERR_FILENO : STDOUT_FILENO) != 0;
            bar.emplace(std::cerr, shares_terminal);
            if (shares_terminal)
                output.emplace(std::cout, *bar);
            request.progress = [&bar](Stage stage, size_t done, size_t total) { bar->update(stage, done, total); };
        }
        outcome = mesh.detect_salient_vertices(params, outputs.file_name, request);
    }
    const auto mesh_note = [&](const std::string& text) {
        if (!text.empty())
            note(options, mesh_path + ": " + text);
    };
    mesh_note(cache_note(cache_check, outcome, outputs.cache, options.write_cache));
    if (!outcome.completed)
        return fail(exit_file_error, "moraquin: the cache '" + outputs.cache + "' changed while it was read");
    mesh_note(boundary_zone_note(report_boundary_zone(mesh.vnv, mesh.boundary_zone(), params.max_salient_vertices),
                                 params.boundary_radius_factor));

    if (!csv_to_output || !options.quiet)
        print_salient_summary(mesh.vnv, csv_to_output ? std::cerr : std::cout);

    // Each file once it is written, in the order of planned_files.
    std::vector<std::string> written;
    const auto wrote = [&written](bool done, const std::string& path) {
        if (done)
            written.push_back(path);
    };
    wrote(outcome.boundary_written, outputs.boundary);
    wrote(outcome.isolated_vertices_written, outputs.isolated_vertices);
    wrote(outcome.salient_vertices_written, outputs.salient_vertices);
    int status = exit_success;
    if (options.write_cache && !outcome.records_from_cache) {
        if (!outcome.cache_written)
            status = fail(exit_file_error, "moraquin: cannot write the cache '" + outputs.cache + "'");
        else if (!write_cache_key(outputs.cache_key, cache_check.current, error))
            status = fail(exit_file_error, "moraquin: " + error);
        else
            written.insert(written.end(), {outputs.cache, outputs.cache_key});
    }
    if (csv_to_output && !write_results_csv(mesh.vnv, mesh.boundary_zone(), std::cout))
        status = fail(exit_file_error, "moraquin: cannot write the CSV to standard output");
    for (const std::string* path : {&outputs.csv, &outputs.saved_csv}) {
        if (path->empty() || *path == "-")
            continue;
        if (write_results_csv(mesh.vnv, mesh.boundary_zone(), *path, error))
            written.push_back(*path);
        else
            status = fail(exit_file_error, error);
    }
    for (const std::string* path : {&outputs.ply, &outputs.saved_ply}) {
        if (path->empty())
            continue;
        if (write_saliency_ply(mesh, mesh.boundary_zone(), *path, error))
            written.push_back(*path);
        else
            status = fail(exit_file_error, error);
    }
    const std::string mesh_name = mesh_file_name(mesh_path);
    for (const std::string* path : {&outputs.json, &outputs.saved_json}) {
        if (path->empty())
            continue;
        if (write_result_json(mesh, params, outcome.responses, mesh_name, *path, error))
            written.push_back(*path);
        else
            status = fail(exit_file_error, error);
    }
    for (const std::string* path : {&outputs.html, &outputs.saved_html}) {
        if (path->empty())
            continue;
        if (write_result_page(mesh, params, outcome.responses, mesh_name, *path, error))
            written.push_back(*path);
        else
            status = fail(exit_file_error, error);
    }
    for (const std::string& path : written)
        note(options, "wrote " + path);
    return status;
}

// A fault inside the detection (memory running out in a worker) ends this mesh's run with one
// line, as any other failure does.
int run_mesh_guarded(const CommandLineOptions& options, const MeshOutputs& outputs)
{
    try {
        return run_mesh(options, outputs);
    } catch (const std::bad_alloc&) {
        return fail(exit_file_error,
                    "moraquin: out of memory while detecting the salient vertices of '" + outputs.mesh_path + "'");
    } catch (const std::exception& error) {
        return fail(exit_file_error, "moraquin: detection of '" + outputs.mesh_path + "' failed: " + error.what());
    }
}

}  // namespace

int run_detection(const CommandLineOptions& options)
{
    // Everything a usage error can come from is checked before anything is read or written.
    {
        DetectionParams params;
        std::string error;
        if (!configure_parameters(options, params, error))
            return fail(exit_usage_error, error);
    }
    const std::vector<MeshOutputs> plan = plan_outputs(options);
    if (const std::string conflict = output_conflict(plan, options.diagnostics, options.write_cache); !conflict.empty())
        return fail(exit_usage_error, "moraquin: " + conflict);

    std::string error;
    if (!check_output_directory(options.output_dir, error))
        return fail(exit_file_error, error);
    for (const MeshOutputs& outputs : plan) {
        if ((!outputs.html.empty() || !outputs.saved_html.empty()) && !viewer_pages_available())
            return fail(exit_file_error,
                        "moraquin: --html: this moraquin was built without the viewer page "
                        "(npm, nlohmann-json or zlib was missing when it was built)");
        for (const std::string* path : {&outputs.csv, &outputs.ply, &outputs.saved_csv, &outputs.saved_ply,
                                        &outputs.json, &outputs.saved_json, &outputs.html, &outputs.saved_html})
            if (!path->empty() && *path != "-" && !check_output_file(*path, error))
                return fail(exit_file_error, error);
    }

    const bool several = plan.size() > 1;
    std::vector<std::string> failed;
    for (const MeshOutputs& outputs : plan) {
        if (several) {
            std::cout << "mesh: " << outputs.mesh_path << "\n";
            std::cout.flush();
        }
        if (run_mesh_guarded(options, outputs) != exit_success)
            failed.push_back(outputs.mesh_path);
    }
    if (several) {
        std::string summary =
            std::to_string(plan.size() - failed.size()) + " of " + std::to_string(plan.size()) + " meshes done";
        for (size_t i = 0; i < failed.size(); ++i)
            summary += (i == 0 ? "; failed: " : ", ") + failed[i];
        note(options, summary);
    }
    return failed.empty() ? exit_success : exit_file_error;
}
