#pragma once

#include <string>
#include <vector>

#include "common/DetectionParams.h"

// What one invocation of the command line asks for, decoded from argv and nothing else.
struct CommandLineOptions {
    std::string mesh_path;
    // Empty: no parameter vector, so the two-input defaults apply.
    std::vector<double> parameters;
    bool diagnostics = false;
    bool write_cache = false;
    // Empty: the current directory.
    std::string output_dir;
    std::string csv_path;
    std::string ply_path;
    bool quiet = false;
    // 0: every hardware thread.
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
// thread count. Returns false with a one-line `error` when the parameter vector is refused.
bool configure_parameters(const CommandLineOptions& options, DetectionParams& params, std::string& error);

// The prefix that puts the cache, boundary and diagnostic files into `directory`.
std::string directory_prefix(const std::string& directory);

// The base of the cache and diagnostic file names: the mesh path without its directory.
std::string mesh_file_name(const std::string& mesh_path);
