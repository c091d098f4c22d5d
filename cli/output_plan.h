#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace moraquin {

// One file that a run writes for one mesh.
struct PlannedFile {
    std::string path;  // as written: the output directory's prefix in front, or as given
    std::string what;  // "the CSV", "the boundary file", ...
};

// Every file one mesh of a run writes, and the cache it reads. Paths carry the output
// directory's prefix (empty for the current directory); an empty path is a file not asked for.
struct MeshOutputs {
    std::string mesh_path;
    std::string file_name;          // mesh_file_name: the base of the cache and diagnostic names
    std::string stem;               // mesh_stem: the base of the per-mesh outputs
    std::string csv;                // --csv FILE, or "-" for standard output
    std::string ply;                // --ply FILE
    std::string saved_csv;          // --save csv: <stem>.csv
    std::string saved_ply;          // --save ply: <stem>.ply
    std::string json;               // --json FILE
    std::string html;               // --html FILE
    std::string saved_json;         // --save json: <stem>.json
    std::string saved_html;         // --save html: <stem>.html
    std::string boundary;           // --save boundary or -d: <stem>_boundary.off
    std::string isolated_vertices;  // with --diagnostics, named by the driver
    std::string salient_vertices;
    std::string cache;  // read when present, written with --write-cache
    std::string cache_key;
};

// The outputs of each mesh of `options`, in the order of the meshes.
std::vector<MeshOutputs> plan_outputs(const CommandLineOptions& options);

// The files a mesh's run writes, in the order it writes them: the boundary file (when asked), the diagnostic
// files (with `diagnostics`), the cache and its key (with `write_cache`), the CSV files (not
// standard output), the PLY files, the JSON summaries, the viewer pages.
std::vector<PlannedFile> planned_files(const MeshOutputs& outputs, bool diagnostics, bool write_cache);

// Why the planned outputs of a run cannot all be written, as one line after "moraquin: ", or
// empty text: two outputs that are one file (of one mesh or of two, standard output included),
// or an output that is one of the input meshes. Paths are compared after resolving the current
// directory, "." and "..", and the symbolic links of the directories that exist; an existing output is
// also compared with each input as a file (hard links).
std::string output_conflict(const std::vector<MeshOutputs>& plan, bool diagnostics, bool write_cache);

}  // namespace moraquin
