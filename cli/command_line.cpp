#include "cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <CLI/CLI.hpp>

#include "pipeline/parameter_vector.h"

#ifndef MORAQUIN_VERSION
#define MORAQUIN_VERSION "unknown"
#endif

namespace {

// Far beyond any machine; keeps the count inside an int.
constexpr long max_threads = 65536;

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string format_number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The position of the first value that the parameter vector refuses on its own: each value is
// tried in its place with every other value set to one that is always accepted, so the rules
// stay those of apply_parameter_vector.
size_t refused_position(const std::vector<double>& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        std::vector<double> trial(values.size(), 1.0);
        trial[i] = values[i];
        DetectionParams scratch;
        std::string ignored;
        if (!apply_parameter_vector(scratch, trial.data(), trial.size(), ignored))
            return i;
    }
    return values.size();
}

const char* const description =
    "Finds the salient vertices of a triangle mesh: the vertices where the surface stands out\n"
    "from its surroundings at one or more scales.";

const char* const footer =
    "Parameter vector (--params), by count:\n"
    "  1 value : max_salient_vertices\n"
    "  4 values: epsilon_factor, inhibition_ratio, inhibition_radius_factor, max_salient_vertices\n"
    "  7 values: the four above, then nms_ratio, nms_radius_factor, boundary_radius_factor\n"
    "Without --params: 0.003, 0.75, 0.05, 50, 0.2, 0.07 and a boundary radius factor of 2.\n"
    "\n"
    "Exit status: 0 success, 1 mesh unreadable or a file unwritable, 2 usage error.";

}  // namespace

bool parse_parameter_list(const std::string& text, std::vector<double>& values, std::string& error)
{
    values.clear();
    size_t start = 0;
    for (size_t position = 1;; ++position) {
        const size_t comma = text.find(',', start);
        const std::string number =
            trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        char* end = nullptr;
        const double value = number.empty() ? 0.0 : std::strtod(number.c_str(), &end);
        if (number.empty() || end != number.c_str() + number.size()) {
            error = "--params value " + std::to_string(position) + " ('" + number + "') is not a number";
            return false;
        }
        values.push_back(value);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

ParseOutcome parse_command_line(int argc, const char* const argv[], CommandLineOptions& options)
{
    options = CommandLineOptions();
    CLI::App app(description, "moraquin");
    app.footer(footer);
    app.set_version_flag("--version", std::string("moraquin ") + MORAQUIN_VERSION);

    std::string parameter_text;
    app.add_option("MESH", options.mesh_path, "Mesh file, any format that OpenMesh reads (by extension)")->required();
    auto* params_option =
        app.add_option("-p,--params", parameter_text, "1, 4 or 7 comma-separated detection parameters")
            ->type_name("V[,V...]");
    app.add_flag("-d,--diagnostics", options.diagnostics,
                 "Also write the isolated-vertices and salient-vertices OFF files");
    app.add_flag("--write-cache", options.write_cache,
                 "Write the neighbourhood cache file after computing the records");
    app.add_option("-o,--output-dir", options.output_dir,
                   "Directory of the cache, boundary and diagnostic files (default: current directory)")
        ->type_name("DIR");
    app.add_option("--csv", options.csv_path, "Write the per-vertex results as CSV")->type_name("FILE");
    app.add_option("--ply", options.ply_path, "Write the mesh with saliency and colours as binary PLY")
        ->type_name("FILE");
    app.add_flag("-q,--quiet", options.quiet, "No progress bar");
    app.add_option("--threads", options.threads, "Worker threads; 0 = every hardware thread (default), 1 = sequential")
        ->type_name("N")
        ->check(CLI::Validator(
            [](const std::string& text) {
                char* end = nullptr;
                errno = 0;
                const long value = std::strtol(text.c_str(), &end, 10);
                const bool whole = !text.empty() && end == text.c_str() + text.size() && errno == 0;
                if (!whole || value < 0 || value > max_threads)
                    return "'" + text + "' is not a thread count (0 to " + std::to_string(max_threads) + ")";
                return std::string();
            },
            ""));

    ParseOutcome outcome;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        outcome.output = app.help();
        return outcome;
    } catch (const CLI::CallForAllHelp&) {
        outcome.output = app.help("", CLI::AppFormatMode::All);
        return outcome;
    } catch (const CLI::CallForVersion& version) {
        outcome.output = std::string(version.what()) + "\n";
        return outcome;
    } catch (const CLI::ParseError& failure) {
        outcome.exit_code = exit_usage_error;
        outcome.error = std::string("moraquin: ") + failure.what() + " (see moraquin --help)";
        return outcome;
    }

    if (params_option->count() > 0) {
        std::string error;
        if (!parse_parameter_list(parameter_text, options.parameters, error)) {
            outcome.exit_code = exit_usage_error;
            outcome.error = "moraquin: " + error;
            return outcome;
        }
    }
    outcome.run = true;
    return outcome;
}

std::string directory_prefix(const std::string& directory)
{
    if (directory.empty() || directory.back() == '/')
        return directory;
    return directory + "/";
}

std::string mesh_file_name(const std::string& mesh_path)
{
    return std::filesystem::path(mesh_path).filename().string();
}

bool configure_parameters(const CommandLineOptions& options, DetectionParams& params, std::string& error)
{
    params.set_output_prefix(directory_prefix(options.output_dir));
    params.set_cache_prefix(directory_prefix(options.output_dir));

    if (options.parameters.empty()) {
        apply_default_parameters(params);
    } else {
        const auto& values = options.parameters;
        std::string refused;
        if (!apply_parameter_vector(params, values.data(), values.size(), refused)) {
            const size_t count = values.size();
            if (count != 1 && count != 4 && count != 7) {
                error = "moraquin: --params takes 1, 4 or 7 values, got " + std::to_string(count);
            } else {
                const size_t position = refused_position(values);
                if (position < count)
                    error = "moraquin: --params value " + std::to_string(position + 1) + " (" +
                            format_number(values[position]) + ") is out of range or not finite";
                else
                    error = "moraquin: --params: " + refused;
            }
            return false;
        }
    }
    params.threads = options.threads;
    return true;
}
