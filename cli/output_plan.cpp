/*
 * Works out where each mesh's results go and finds clashes between those paths; it queries the
 * file system but creates nothing. plan_outputs fills one MeshOutputs per mesh, planned_files
 * turns that into the list of files written under the given flags, and output_conflict walks the
 * lists of the whole plan. Paths given by an option are copied unchanged to each mesh, so one file
 * named for several meshes shows up as a clash between them. The same diagnostics and write_cache
 * flags must reach planned_files and the run, or the check covers other files than those written.
 */
#include "cli/output_plan.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <utility>

#include "neighbourhood/cache_key.h"

namespace moraquin {

namespace {

namespace fs = std::filesystem;

// One spelling for every path of the same file, as far as the file system tells.
std::string resolved(const std::string& path)
{
    // The path is made absolute first because weakly_canonical can leave a relative path relative
    // when its first component does not exist. It then follows the links of the part that exists
    // and tidies the rest as text, so an output not yet created can still be compared. When a step
    // fails, purely textual normalisation stands in.
    std::error_code failure;
    const fs::path absolute = fs::absolute(path, failure);
    if (failure)
        return fs::path(path).lexically_normal().string();
    const fs::path canonical = fs::weakly_canonical(absolute, failure);
    return (failure ? absolute.lexically_normal() : canonical).string();
}

bool same_file(const std::string& a, const std::string& b)
{
    // Catches hard links, which keep different names after resolved(). When a path does not exist,
    // equivalent reports a failure, and the two count as different files.
    std::error_code failure;
    const bool same = fs::equivalent(a, b, failure);
    return same && !failure;
}

bool has_mesh_extension(const std::string& path)
{
    // Lower-casing lets "A.OBJ" match ".obj". An empty path or "-" has no extension and gives
    // false, so callers may pass options that were not set.
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* mesh : {".off", ".obj", ".ply", ".stl", ".om"})
        if (extension == mesh)
            return true;
    return false;
}

}  // namespace

// Order matters to callers: entry i belongs to mesh i, and output_conflict names the earlier mesh
// first in its messages.
std::vector<MeshOutputs> plan_outputs(const CommandLineOptions& options)
{
    const std::string prefix = directory_prefix(options.output_dir);
    std::vector<MeshOutputs> plan;
    for (const std::string& mesh : options.mesh_paths) {
        MeshOutputs outputs;
        outputs.mesh_path = mesh;
        outputs.file_name = mesh_file_name(mesh);
        outputs.stem = mesh_stem(mesh);
        outputs.csv = options.csv_path;
        outputs.ply = options.ply_path;
        outputs.json = options.json_path;
        outputs.html = options.html_path;
        // A format listed twice assigns the same path again, so it adds no second file.
        for (const SavedFormat format : options.saved_formats) {
            const std::string base = prefix + outputs.stem;
            switch (format) {
                case SavedFormat::Csv:
                    outputs.saved_csv = base + ".csv";
                    break;
                case SavedFormat::Ply:
                    outputs.saved_ply = base + ".ply";
                    break;
                case SavedFormat::Json:
                    outputs.saved_json = base + ".json";
                    break;
                case SavedFormat::Html:
                    outputs.saved_html = base + ".html";
                    break;
                case SavedFormat::Boundary:
                    outputs.boundary = base + "_boundary.off";
                    break;
            }
        }
        // The same name as SavedFormat::Boundary gives, so asking for both still plans one
        // boundary file.
        if (options.diagnostics)
            outputs.boundary = prefix + outputs.stem + "_boundary.off";
        // The diagnostic and cache names are filled in whether or not they are wanted; the flags
        // given to planned_files decide if they count as outputs.
        outputs.isolated_vertices = prefix + outputs.file_name + "_isolated_vertices.off";
        outputs.salient_vertices = prefix + outputs.file_name + "_salient_vertices.off";
        outputs.cache = prefix + outputs.file_name + "_partial_results_0.vnb";
        // Derived from the finished cache path, prefix included, so the key follows the cache if
        // its name changes.
        outputs.cache_key = cache_key_path(outputs.cache);
        plan.push_back(outputs);
    }
    return plan;
}

std::vector<PlannedFile> planned_files(const MeshOutputs& outputs, bool diagnostics, bool write_cache)
{
    std::vector<PlannedFile> files;
    if (!outputs.boundary.empty())
        files.push_back({outputs.boundary, "the boundary file"});
    if (diagnostics) {
        files.push_back({outputs.isolated_vertices, "the isolated-vertices file"});
        files.push_back({outputs.salient_vertices, "the salient-vertices file"});
    }
    // Without write_cache the two cache files are inputs, which output_conflict compares
    // separately.
    if (write_cache) {
        files.push_back({outputs.cache, "the cache"});
        files.push_back({outputs.cache_key, "the cache key"});
    }
    // An option and --save may both ask for one kind, and both files are listed. If `--csv
    // out/a.csv` and `--save csv` lead to the same path, the path appears twice here and
    // output_conflict reports it.
    for (const PlannedFile& file :
         {PlannedFile{outputs.csv, "the CSV"}, PlannedFile{outputs.saved_csv, "the CSV"},
          PlannedFile{outputs.ply, "the PLY"}, PlannedFile{outputs.saved_ply, "the PLY"},
          PlannedFile{outputs.json, "the JSON summary"}, PlannedFile{outputs.saved_json, "the JSON summary"},
          PlannedFile{outputs.html, "the viewer page"}, PlannedFile{outputs.saved_html, "the viewer page"}})
        if (!file.path.empty() && file.path != "-")
            files.push_back(file);
    return files;
}

// Returns at the first clash found. The checks run from misread options through standard output to
// individual files, so the message names the likelier mistake first.
std::string output_conflict(const std::vector<MeshOutputs>& plan, bool diagnostics, bool write_cache)
{
    // emplace keeps the first spelling when a mesh is listed twice; the repetition itself is not
    // reported here.
    std::map<std::string, std::string> inputs;  // resolved path -> as given
    for (const MeshOutputs& outputs : plan)
        inputs.emplace(resolved(outputs.mesh_path), outputs.mesh_path);

    // `--csv a.off b.off` reads as a CSV named a.off for the mesh b.off: most likely a mesh was meant.
    if (!plan.empty()) {
        // The option paths are the same in each entry of the plan, so looking at the first is
        // enough.
        const MeshOutputs& first = plan.front();
        if (first.csv != "-" && has_mesh_extension(first.csv))
            return "--csv '" + first.csv + "' has the extension of a mesh file; name the CSV file *.csv";
        for (const auto& [option, path] : {std::pair<const char*, const std::string&>{"--json", first.json},
                                           std::pair<const char*, const std::string&>{"--html", first.html}})
            if (has_mesh_extension(path))
                return std::string(option) + " '" + path + "' has the extension of a mesh file";
        // Unlike the other options, --ply may name a mesh format, but just its own. A name with an
        // unknown extension, or with none, passes.
        if (!first.ply.empty() && has_mesh_extension(first.ply) && fs::path(first.ply).extension() != ".ply")
            return "--ply '" + first.ply + "' has the extension of another mesh format; name the PLY file *.ply";
    }

    std::map<std::string, std::string> taken;  // resolved path -> what writes it
    // Lives outside the loop so that it remembers the taker across meshes as well as within one.
    // With `--csv - a.off b.off` the first pass stores "the CSV of a.off" and the second pass
    // returns the conflict; `--csv - --json -` already conflicts on one mesh.
    std::string standard_output;
    for (const MeshOutputs& outputs : plan) {
        const std::string of_mesh = " of " + outputs.mesh_path;
        struct ToOutput {
            const std::string& path;
            const char* what;
            const char* saved;
        };
        for (const ToOutput& output : {ToOutput{outputs.csv, "the CSV", "csv"},
                                       ToOutput{outputs.json, "the JSON summary", "json"}}) {
            const std::string& path = output.path;
            const std::string what = output.what;
            if (path != "-")
                continue;
            if (!standard_output.empty())
                return "standard output would take both " + standard_output + " and " + what + of_mesh +
                       " (--save " + output.saved + " gives each mesh a file of its own)";
            standard_output = what + of_mesh;
        }
        // The cache a run reads is an input too, unless the run is to replace it.
        if (!write_cache)
            for (const PlannedFile& file : planned_files(outputs, diagnostics, false))
                for (const std::string* cache : {&outputs.cache, &outputs.cache_key})
                    if (resolved(file.path) == resolved(*cache))
                        return "'" + file.path + "' is the neighbourhood cache this run reads: " + file.what +
                               of_mesh + " would overwrite it";
        for (const PlannedFile& file : planned_files(outputs, diagnostics, write_cache)) {
            const std::string key = resolved(file.path);
            const std::string what = file.what + of_mesh;
            if (const auto input = inputs.find(key); input != inputs.end())
                return "'" + file.path + "' is the input mesh " + input->second + ": " + what + " would overwrite it";
            // The lookup above finds equal resolved paths; this slower pass asks the file system
            // about each input, for an existing output that is the same file under another name.
            for (const auto& [resolved_input, given] : inputs)
                if (same_file(file.path, given))
                    return "'" + file.path + "' is the input mesh " + given + ": " + what + " would overwrite it";
            // emplace leaves an existing entry untouched and returns it, so `earlier` tells what
            // claimed the path first. With `--csv out.csv a.off b.off`, a.off claims out.csv and
            // b.off fails here.
            const auto [earlier, fresh] = taken.emplace(key, what);
            if (!fresh)
                return "'" + file.path + "' would be written twice: as " + earlier->second + " and as " + what +
                       (plan.size() > 1 ? " (--save names each mesh's outputs after it)" : "");
        }
    }
    return "";
}

}  // namespace moraquin
