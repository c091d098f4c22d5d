#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/DetectionParams.h"
#include "common/parameter_defaults.h"

namespace moraquin {

// Formats that --save writes for each mesh, as <output dir>/<stem>.<format>.
enum class SavedFormat { Csv, Ply, Json, Html, Boundary };

// What one invocation of the command line asks for, decoded from argv and nothing else.
struct CommandLineOptions {
    // One or more meshes, run one after the other.
    std::vector<std::string> mesh_paths;
    // Empty: no parameter vector, so the two-input defaults apply.
    std::vector<double> parameters;
    // The named parameter options (--epsilon-factor, ...), in the order of parameter_defaults;
    // each one given replaces its value after the parameter vector.
    std::array<std::optional<double>, parameter_count> named_parameters;
    bool diagnostics = false;
    bool write_cache = false;
    // Merge the vertices of equal positions before the detection (weld_coincident_vertices).
    bool weld = false;
    // Empty: the current directory.
    std::string output_dir;
    // One file for one mesh; "-" for standard output.
    std::string csv_path;
    std::string ply_path;
    // The ranked JSON summary and the viewer page, for one mesh.
    std::string json_path;
    std::string html_path;
    // Per mesh, in the output directory.
    std::vector<SavedFormat> saved_formats;
    // Quiet: the result lines on standard output and errors on standard error, nothing else.
    // Verbose: the detector's own messages as well, as the MATLAB module prints them.
    bool quiet = false;
    bool verbose = false;
    // 0: MORAQUIN_THREADS, else OMP_NUM_THREADS, else every hardware thread.
    int threads = 0;
};

// Exit statuses of the command line.
constexpr int exit_success = 0;
constexpr int exit_file_error = 1;
constexpr int exit_usage_error = 2;

// Result of decoding argv: either run with the options, or stop with `exit_code` after printing
// `output` (help, version) to standard output and `error` (one line) to standard error.
struct ParseOutcome {
    bool run = false;
    int exit_code = exit_success;
    std::string output;
    std::string error;
};

// Decodes argv into `options`. Does not touch the file system.
ParseOutcome parse_command_line(int argc, const char* const argv[], CommandLineOptions& options);

// Splits "V[,V...]" into numbers. Each value must be a whole decimal number (surrounding blanks
// allowed); returns false with `error` naming the first value that is not.
bool parse_parameter_list(const std::string& text, std::vector<double>& values, std::string& error);

// Sets up `params` for the run the way the MATLAB entry point does: both prefixes (the output
// directory followed by a slash, or empty), then the defaults or the parameter vector, then the
// named parameter options, then the thread count. Returns false with a one-line `error` when a
// value is refused: one the parameter vector refuses, or one that cannot mean anything
// (meaningless_parameter).
bool configure_parameters(const CommandLineOptions& options, DetectionParams& params, std::string& error);

// The prefix that puts the cache, boundary and diagnostic files into `directory`.
std::string directory_prefix(const std::string& directory);

// The base of the cache and diagnostic file names: the mesh path without its directory.
std::string mesh_file_name(const std::string& mesh_path);

// The base of the per-mesh output names: the mesh file name without its extension.
std::string mesh_stem(const std::string& mesh_path);

}  // namespace moraquin
