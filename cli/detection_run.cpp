/*
 * Runs the detection for a list of meshes and turns failures into exit statuses. Parameters,
 * conflicts between outputs, directories and output files are checked for the whole plan first, to
 * find an unwritable target before a long run. The meshes then go one by one through loading,
 * measuring, records read from the cache or computed, selection and inhibition, and the outputs
 * are written from the result. A mesh that fails is noted and the next one starts. Errors,
 * warnings and progress go to standard error, which leaves standard output to the results.
 */
#include "cli/detection_run.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/output_plan.h"
#include "cli/progress_bar.h"
#include "common/null_stream.h"
#include "output/result_files.h"
#include "pipeline/detection.h"
#include "pipeline/result.h"

namespace moraquin {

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
    // mkstemp writes the real name over the six X in place, so the buffer has to be writable, and
    // probe then names the file to unlink.
    std::string probe = directory + "/.moraquin-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// Returns the status it was given, so callers can report and leave in one statement. Standard
// output is flushed first, which keeps the message behind the results already printed when both go
// to one terminal.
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
    // "result.csv" has an empty parent, which stands for the current directory.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string directory = parent.empty() ? "." : parent.string();
    if (!is_directory(directory)) {
        error = "moraquin: cannot write '" + path + "': directory '" + directory + "' does not exist";
        return false;
    }
    // An existing file is asked for write permission without being opened, so this check leaves
    // its contents alone. A new one needs a directory that takes files, which the probe finds out.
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
    // The file type is tested before the open, because opening a named pipe for reading would wait
    // for a writer.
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

// A line on standard error that is not an error, left out with --quiet.
void progress_note(const CommandLineOptions& options, const std::string& text)
{
    if (!options.quiet && !text.empty()) {
        std::cout.flush();
        std::cerr << "moraquin: " << text << std::endl;
    }
}

// A warning of the detection: shown with --quiet too, which leaves out progress only.
void warning_note(const std::string& text)
{
    std::cout.flush();
    std::cerr << "moraquin: " << text << std::endl;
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

    // Standard output carries the CSV or the JSON summary when one is asked for there.
    const bool csv_to_output = outputs.csv == "-" || outputs.json == "-";
    // The detector's own lines: nowhere unless the run is verbose; on standard error when
    // standard output carries the CSV.
    NullStream nowhere;
    std::ostream& console = !options.verbose ? static_cast<std::ostream&>(nowhere)
                            : csv_to_output  ? std::cerr
                                             : std::cout;

    std::string reason;
    // The thread count is read here, before params is moved into the Detection. mesh is declared
    // ahead of detection and so is destroyed after it, which keeps *mesh alive for as long as the
    // detection exists.
    const std::shared_ptr<LoadedMesh> mesh = load_mesh_file(mesh_path, reason, options.weld, params.threads);
    if (!mesh)
        return fail(exit_file_error, "moraquin: cannot read mesh '" + mesh_path + "': " + reason);
    Detection detection(*mesh, std::move(params), outputs.file_name, console);
    detection.measure();
    bool cache_written = false;
    std::string cache_error;
    {
        // The bar lives on standard error, and only where a person watches it.
        std::optional<ProgressBar> bar;
        // Declared after the bar it is given, so it is destroyed first. Both end with this block,
        // before the warnings and the summary are printed.
        std::optional<BarAwareOutput> output;
        ProgressCallback progress;
        if (!options.quiet && isatty(STDERR_FILENO)) {
            // True when the detector's own lines land on a terminal too, where the bar would be
            // drawn among them. The descriptor tested belongs to the stream that console was set
            // to.
            const bool shares_terminal = options.verbose && isatty(csv_to_output ? STDERR_FILENO : STDOUT_FILENO) != 0;
            bar.emplace(std::cerr, shares_terminal);
            if (shares_terminal)
                output.emplace(std::cout, *bar);
            progress = [&bar](Stage stage, size_t done, size_t total) { bar->update(stage, done, total); };
        }
        CacheUse use;
        use.write = options.write_cache;
        const CacheRead read = detection.read_cache(use);
        // A cache that was read replaces the computation of the records. Otherwise they are
        // computed and, on request, written at once, while the error text is kept for the report
        // further down.
        if (read == CacheRead::NotRead) {
            detection.compute_records(progress);
            if (options.write_cache)
                cache_written = detection.write_cache(cache_error);
        }
        detection.select();
        detection.inhibit(progress);
        detection.finish();
        console.flush();
    }
    for (const std::string& text : detection.notes())
        warning_note(mesh_path + ": " + text);

    const Result result = result_of(detection);
    // With standard output taken by CSV or JSON the summary moves to standard error, and --quiet
    // drops it there. In the other case --quiet still prints it, since it is the result.
    if (!csv_to_output || !options.quiet)
        print_salient_summary(result, csv_to_output ? std::cerr : std::cout);

    // Each file once it is written, in the order of planned_files.
    std::vector<std::string> written;
    int status = exit_success;
    // Collects the outcome of one file. A failure sets the status and the remaining files are
    // still tried; a later success does not reset it, so one failure is enough for
    // exit_file_error.
    const auto wrote = [&](bool done, const std::string& path, const std::string& why) {
        if (done)
            written.push_back(path);
        else
            status = fail(exit_file_error, "moraquin: " + why);
    };
    if (!outputs.boundary.empty())
        wrote(detection.write_boundary_zone(outputs.boundary, reason), outputs.boundary,
              "cannot write '" + outputs.boundary + "': " + reason);
    if (options.diagnostics) {
        wrote(detection.write_isolated_vertices(outputs.isolated_vertices, reason), outputs.isolated_vertices,
              "cannot write '" + outputs.isolated_vertices + "': " + reason);
        wrote(detection.write_salient_vertices(outputs.salient_vertices, reason), outputs.salient_vertices,
              "cannot write '" + outputs.salient_vertices + "': " + reason);
    }
    // When the records came from the cache there was nothing to write, and cache_written is false
    // without a failure. Testing that flag alone would report an error.
    if (options.write_cache && !detection.records_from_cache()) {
        if (cache_written)
            written.insert(written.end(), {outputs.cache, outputs.cache_key});
        else
            status = fail(exit_file_error, "moraquin: " + cache_error);
    }
    if (outputs.csv == "-" && !write_results_csv(result, std::cout))
        status = fail(exit_file_error, "moraquin: cannot write the CSV to standard output");
    for (const std::string* path : {&outputs.csv, &outputs.saved_csv})
        if (!path->empty() && *path != "-")
            wrote(write_results_csv(result, *path, error), *path, error);
    for (const std::string* path : {&outputs.ply, &outputs.saved_ply})
        if (!path->empty())
            wrote(write_saliency_ply(result, *path, error), *path, error);
    const std::string mesh_name = mesh_file_name(mesh_path);
    for (const std::string* path : {&outputs.json, &outputs.saved_json}) {
        if (*path == "-") {
            if (!write_result_json(result, mesh_name, std::cout, error))
                status = fail(exit_file_error, "moraquin: " + error);
        } else if (!path->empty()) {
            wrote(write_result_json(result, mesh_name, *path, error), *path, error);
        }
    }
    for (const std::string* path : {&outputs.html, &outputs.saved_html})
        if (!path->empty())
            wrote(write_result_page(result, mesh_name, *path, error), *path, error);
    for (const std::string& path : written)
        progress_note(options, "wrote " + path);
    return status;
}

// A fault inside the detection (memory running out in a worker) ends this mesh's run with one
// line, as any other failure does.
int run_mesh_guarded(const CommandLineOptions& options, const MeshOutputs& outputs)
{
    // bad_alloc derives from std::exception, so its handler has to stand first to give the clearer
    // message. Returning a status instead of letting the exception pass lets run_detection go on
    // with the next mesh.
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
        // This object is thrown away, as run_mesh builds its own. The call is made for its error
        // alone, so a refused value ends the run once with exit_usage_error instead of failing
        // again for each mesh.
        DetectionParams params;
        std::string error;
        if (!configure_parameters(options, params, error))
            return fail(exit_usage_error, error);
    }
    const std::vector<MeshOutputs> plan = plan_outputs(options);
    if (const std::string conflict = output_conflict(plan, options.diagnostics, options.write_cache); !conflict.empty())
        return fail(exit_usage_error, "moraquin: " + conflict);

    // The output directory matters only when it was named or a file goes there: a run that only
    // prints needs no writable folder.
    std::string error;
    const bool writes_to_directory =
        !options.output_dir.empty() || !options.saved_formats.empty() || options.diagnostics || options.write_cache;
    if (writes_to_directory && !check_output_directory(options.output_dir, error))
        return fail(exit_file_error, error);
    // The loop covers the whole plan before the first mesh starts, so a bad target of the last
    // mesh is found at once.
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
        // Three meshes with b.off failing give "2 of 3 meshes done; failed: b.off".
        for (size_t i = 0; i < failed.size(); ++i)
            summary += (i == 0 ? "; failed: " : ", ") + failed[i];
        progress_note(options, summary);
    }
    // Results that never reached standard output (a full disk, a closed pipe) are a failure.
    std::cout.flush();
    // A stream keeps its error state once set, so this one test after the last flush also catches
    // a write that failed during an earlier mesh. The exit status is then a failure even if the
    // meshes succeeded.
    if (!std::cout)
        return fail(exit_file_error, "moraquin: cannot write the results to standard output");
    return failed.empty() ? exit_success : exit_file_error;
}

}  // namespace moraquin
