/*
 * Turns the argument array into options, and later those options into detection parameters. CLI11
 * fills the option fields and a few local texts; the comma lists among them are then split and
 * checked, and the outcome says whether to run or to stop with a message and an exit status.
 * Configuration is a separate step: it takes the defaults or the parameter vector, lays the named
 * options over them and names the value that was refused. Both steps hand errors back as text for
 * the caller to print.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include <CLI/CLI.hpp>

#include "pipeline/parameter_vector.h"
#include "pipeline/result.h"

namespace moraquin {

#ifndef MORAQUIN_VERSION
#define MORAQUIN_VERSION "unknown"
#endif

namespace {

// Far beyond any machine; keeps the count inside an int.
constexpr long max_threads = 65536;

// Strips blanks and tabs at both ends and leaves those inside, so "1 2" stays one piece and is
// later refused as a number. For " 0.5" followed by a tab, first is 1 and last is 3, which gives a
// length of 3.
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
    // With 4 values the second trial is {1, v, 1, 1}. The count has to be one that the vector
    // accepts, or the first trial would fail for its length and position 0 would take the blame.
    for (size_t i = 0; i < values.size(); ++i) {
        std::vector<double> trial(values.size(), 1.0);
        trial[i] = values[i];
        DetectionParams scratch;
        std::string ignored;
        if (!apply_parameter_vector(scratch, trial.data(), trial.size(), ignored))
            return i;
    }
    // The size means that no value is refused alone, as when values are refused in combination;
    // callers must test for it before they index with the result.
    return values.size();
}

const char* const description =
    "Finds the salient vertices of triangle meshes: the vertices where the surface\n"
    "stands out from its surroundings at one or more scales. Several meshes are run\n"
    "one after the other.";

std::string default_text(size_t index)
{
    return format_number(parameter_defaults[index].without_vector);
}

std::string footer()
{
    std::string defaults;
    for (size_t i = 0; i < parameter_count; ++i)
        defaults += (i == 0 ? "" : ", ") + default_text(i);
    return "Parameter vector (--params), by count:\n"
           "  1 value : max_salient_vertices\n"
           "  4 values: epsilon_factor, inhibition_ratio, inhibition_radius_factor,\n"
           "            max_salient_vertices\n"
           "  7 values: the four above, then nms_ratio, nms_radius_factor,\n"
           "            boundary_radius_factor\n"
           "Without --params: " +
           defaults +
           ".\n"
           "With 1 or 4 values the others keep these defaults, except\n"
           "boundary_radius_factor, which becomes 7: on a mesh with holes or unwelded\n"
           "seams that zone can hold almost every vertex, and none of them can be\n"
           "salient. Add --boundary-factor 0 (no zone) or give all 7 values.\n"
           "The named options (--epsilon-factor, ...) replace single values after\n"
           "--params.\n"
           "\n"
           "Files, in DIR (-o), only those asked for: --save csv,ply,json,html,boundary\n"
           "writes <stem>.csv, .ply, .json, .html and <stem>_boundary.off (the boundary\n"
           "zone mesh); -d writes <stem>_boundary.off, <mesh file>_isolated_vertices.off\n"
           "and _salient_vertices.off; --write-cache writes the cache\n"
           "<mesh file>_partial_results_0.vnb and its key .vnb.key (a cache there is read\n"
           "when its key fits).\n"
           "\n"
           "Without --threads: MORAQUIN_THREADS, else OMP_NUM_THREADS, else every\n"
           "hardware thread.\n"
           "\n"
           "Exit status: 0 every mesh succeeded, 1 a mesh unreadable or a file unwritable\n"
           "(the other meshes still run), 2 usage error (nothing read or written).\n";
}

// The help of a named parameter option: its meaning and its default.
std::string named_option_help(size_t index)
{
    std::string help = std::string(parameter_defaults[index].meaning) + " (default " + default_text(index);
    // The boundary radius factor has two defaults: without_vector when --params is absent, and
    // record_default when it has 1 or 4 values. Its help gives both.
    if (index == boundary_radius_factor_index)
        help += "; " + format_number(parameter_defaults[index].record_default) + " with a 1- or 4-value --params";
    return help + ")";
}

// The parser's complaint in the command line's words: what was given wrong and what it takes.
std::string usage_message(const CLI::ParseError& failure)
{
    const std::string said = failure.what();
    std::smatch match;
    // Exception type and message wording are both tested, since the text holds the option's name
    // and value. What fits no case is returned unchanged at the end, such as the message of the
    // --threads validator.
    if (dynamic_cast<const CLI::RequiredError*>(&failure) != nullptr && said.rfind("MESH", 0) == 0)
        return "no mesh file given: moraquin [OPTIONS] MESH...";
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&failure) != nullptr) {
        const std::string option = said.substr(0, said.find(':'));
        // A missing value reads like "--params: 1 required V[,V...] missing" and becomes "--params
        // takes a value (V[,V...])". The pattern wants a type name without blanks; with a blank in
        // it the message would fall through to the one about repetition.
        if (std::regex_search(said, match, std::regex(R"(required (\S+) missing)")))
            return option + " takes a value (" + match[1].str() + ")";
        return option + " is given more than once; give it once";
    }
    // "Could not convert: --epsilon-factor = abc" becomes "--epsilon-factor takes a number, not
    // 'abc'".
    if (dynamic_cast<const CLI::ConversionError*>(&failure) != nullptr &&
        std::regex_search(said, match, std::regex(R"(Could not convert: (\S+) = (.*))")))
        return match[1].str() + " takes a number, not '" + match[2].str() + "'";
    if (dynamic_cast<const CLI::ExtrasError*>(&failure) != nullptr &&
        std::regex_search(said, match, std::regex(R"(not expected: (.*))")))
        return "unknown option or one mesh too many: " + match[1].str();
    return said;
}

// CLI11 leaves long descriptions on one line: each is wrapped at `width` columns, its further
// lines starting under its first word.
std::string wrapped(const std::string& help, size_t width)
{
    std::istringstream lines(help);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() <= width) {
            out += line + "\n";
            continue;
        }
        // The description starts after the first run of two blanks past the option names, or
        // at the line's own indent when it stands on a line of its own.
        const size_t leading = line.find_first_not_of(' ');
        // For "  --weld   Merge ..." leading is 2, the run of blanks starts at 8 and the
        // description at 11, so further lines get 11 blanks.
        size_t indent = line.find("  ", leading);
        indent = indent == std::string::npos ? leading : line.find_first_not_of(' ', indent);
        // A line of blanks gives npos here, and a description that starts beyond half the width
        // would leave a narrow column; both fall back to wrapping from the left edge. With a width
        // of 80 the limit is column 40.
        if (indent == std::string::npos || indent > width / 2)
            indent = 0;
        std::string current = line.substr(0, indent);
        std::istringstream words(line.substr(indent));
        bool first = true;
        for (std::string word; words >> word;) {
            // A word stays on the line when it fits with its blank: 70 columns used and a word of
            // 9 make 80. The first word skips the test, so one that is longer than the room stays
            // whole and the loop moves on.
            if (!first && current.size() + 1 + word.size() > width) {
                out += current + "\n";
                current = std::string(indent, ' ');
                first = true;
            }
            current += (first ? "" : " ") + word;
            first = false;
        }
        out += current + "\n";
    }
    return out;
}

// Keeps the order of first mention and drops repeats: "csv, ply,csv" gives Csv and Ply. On failure
// formats holds what came before the unknown name, so it is of use only after true.
bool parse_saved_formats(const std::string& text, std::vector<SavedFormat>& formats, std::string& error)
{
    struct Known {
        const char* name;
        SavedFormat format;
    };
    static const Known known[] = {
        {"csv", SavedFormat::Csv},   {"ply", SavedFormat::Ply},          {"json", SavedFormat::Json},
        {"html", SavedFormat::Html}, {"boundary", SavedFormat::Boundary},
    };
    formats.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string name =
            trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        bool found = false;
        for (const Known& entry : known)
            if (name == entry.name) {
                found = true;
                if (std::find(formats.begin(), formats.end(), entry.format) == formats.end())
                    formats.push_back(entry.format);
            }
        // An empty piece matches no name either, so an empty text, "csv," and "csv,,ply" are
        // refused.
        if (!found) {
            error = "--save: unknown format '" + name + "' (csv, ply, json, html, boundary)";
            return false;
        }
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

}  // namespace

// The position counts from 1 for the message: "1,x" fails with value 2 ('x'). Success leaves at
// least one value, which lets configure_parameters read an empty vector as no --params. How many
// values are allowed, and in what range, is checked there.
bool parse_parameter_list(const std::string& text, std::vector<double>& values, std::string& error)
{
    values.clear();
    size_t start = 0;
    for (size_t position = 1;; ++position) {
        const size_t comma = text.find(',', start);
        const std::string number =
            trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        char* end = nullptr;
        // strtod stops at the first character it cannot use, so end has to reach the end of the
        // piece: "5mm" stops after 5 and is refused. For an empty piece strtod is not called and
        // end stays null, which is why the next test asks for emptiness first.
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
    app.footer(footer());
    app.set_version_flag("--version", std::string("moraquin ") + MORAQUIN_VERSION);

    // CLI11 keeps references to the variables bound below and fills them during the parse, so they
    // have to stay in place until then. The two lists arrive as raw text and are split afterwards.
    std::string parameter_text;
    std::string saved_text;
    app.add_option("MESH", options.mesh_paths, "Mesh files, any format that OpenMesh reads (by extension)")->required();
    auto* params_option =
        app.add_option("-p,--params", parameter_text, "1, 4 or 7 comma-separated detection parameters")
            ->type_name("V[,V...]");
    // A plain number cannot tell an option that was left out from one given as 0, so the option
    // pointers are kept and count() answers that after the parse.
    std::array<double, parameter_count> named_values{};
    std::array<CLI::Option*, parameter_count> named_options{};
    for (size_t i = 0; i < parameter_count; ++i)
        named_options[i] =
            app.add_option(parameter_defaults[i].option, named_values[i], named_option_help(i))->type_name("X");
    app.add_flag("-d,--diagnostics", options.diagnostics,
                 "Also write the boundary zone, isolated-vertices and salient-vertices OFF files");
    app.add_flag("--weld", options.weld,
                 "Merge vertices at the same position first (meshes of patches); the results are the welded mesh's");
    app.add_flag("--write-cache", options.write_cache,
                 "Write the neighbourhood cache file (and its key) after computing the records");
    app.add_option("-o,--output-dir", options.output_dir,
                   "Directory of the per-mesh outputs, the cache and the boundary and diagnostic files "
                   "(default: current directory)")
        ->type_name("DIR");
    auto* save_option =
        app.add_option("--save", saved_text,
                       "For each mesh, write DIR/<stem>.csv, .ply, .json (ranked summary), .html (viewer) "
                       "and/or _boundary.off (the boundary zone mesh)")
            ->type_name("csv,ply,json,html,boundary");
    app.add_option("--csv", options.csv_path, "Write the per-vertex results as CSV to FILE (- for standard output)")
        ->type_name("FILE");
    app.add_option("--ply", options.ply_path, "Write the mesh with saliency and colours as binary PLY to FILE")
        ->type_name("FILE");
    app.add_option("--json", options.json_path,
                   "Write the ranked summary (measures, parameters, salient vertices in order) as JSON to FILE")
        ->type_name("FILE");
    app.add_option("--html", options.html_path,
                   "Write a self-contained viewer page of the result to FILE (opens from disk in a browser)")
        ->type_name("FILE");
    app.add_flag("-q,--quiet", options.quiet, "Only the result lines, and errors on standard error");
    app.add_flag("-v,--verbose", options.verbose, "Also the detector's own messages, as the MATLAB module prints them");
    app.add_option("--threads", options.threads,
                   "Worker threads; 0 = MORAQUIN_THREADS, OMP_NUM_THREADS or every hardware thread (default), "
                   "1 = sequential")
        ->type_name("N")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // A CLI11 validator returns an empty string to accept and a message to refuse.
                // strtol reports an overflow through errno, which is therefore cleared first.
                // "70000" converts but exceeds max_threads, and "4x" fails since end stops short
                // of the text's end.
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
    const auto usage_error = [&outcome](const std::string& message) {
        outcome.exit_code = exit_usage_error;
        outcome.error = "moraquin: " + message;
        return outcome;
    };
    try {
        // The help and version requests arrive as exceptions derived from ParseError, so their
        // handlers have to come before the general one. They leave the exit status at success and
        // run at false.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        outcome.output = wrapped(app.help(), 80);
        return outcome;
    } catch (const CLI::CallForAllHelp&) {
        outcome.output = wrapped(app.help("", CLI::AppFormatMode::All), 80);
        return outcome;
    } catch (const CLI::CallForVersion& version) {
        outcome.output = std::string(version.what()) + "\n";
        return outcome;
    } catch (const CLI::ParseError& failure) {
        return usage_error(usage_message(failure) + " (see moraquin --help)");
    }

    if (options.quiet && options.verbose)
        return usage_error("--quiet and --verbose exclude each other");
    // What looks like a number ("-5") or a cluster of unknown letters is taken for a mesh by
    // the parser; a mesh file of such a name can still be given as ./-5.
    for (const std::string& mesh : options.mesh_paths)
        if (mesh.size() > 1 && mesh[0] == '-')
            return usage_error("unknown option '" + mesh + "' (see moraquin --help)");

    // The count is asked, not the text: an empty list that was given is parsed and refused, where
    // the empty text alone would look like no list.
    if (params_option->count() > 0) {
        std::string error;
        if (!parse_parameter_list(parameter_text, options.parameters, error))
            return usage_error(error);
    }
    for (size_t i = 0; i < parameter_count; ++i)
        if (named_options[i]->count() > 0)
            options.named_parameters[i] = named_values[i];
    if (save_option->count() > 0) {
        std::string error;
        if (!parse_saved_formats(saved_text, options.saved_formats, error))
            return usage_error(error);
    }
    outcome.run = true;
    return outcome;
}

std::string directory_prefix(const std::string& directory)
{
    // "" stays empty, which keeps names relative to the current directory, "out" becomes "out/"
    // and "out/" gets no second slash. Turning "" into "/" would send the files to the root
    // directory.
    if (directory.empty() || directory.back() == '/')
        return directory;
    return directory + "/";
}

std::string mesh_file_name(const std::string& mesh_path)
{
    return std::filesystem::path(mesh_path).filename().string();
}

std::string mesh_stem(const std::string& mesh_path)
{
    // Only the last extension goes: "scans/bunny.v2.off" gives "bunny.v2", while mesh_file_name
    // gives "bunny.v2.off".
    return std::filesystem::path(mesh_path).stem().string();
}

namespace {

// Lays the named options over what params already holds, so configure_parameters has to set the
// defaults or the vector first. The current values are read back as a full list, the named places
// are overwritten, and the list goes through apply_parameter_vector, which puts named values under
// the same rules as --params.
bool apply_named_parameters(const CommandLineOptions& options, DetectionParams& params, std::string& error)
{
    const auto& named = options.named_parameters;
    if (std::none_of(named.begin(), named.end(), [](const auto& value) { return value.has_value(); }))
        return true;
    std::vector<double> values = parameter_values(options_of(params));
    for (size_t i = 0; i < parameter_count; ++i)
        if (named[i])
            values[i] = *named[i];
    std::string refused;
    if (apply_parameter_vector(params, values.data(), values.size(), refused))
        return true;
    const size_t position = refused_position(values);
    error = "moraquin: " + std::string(position < parameter_count ? parameter_defaults[position].option : "--params") +
            " " + format_number(position < parameter_count ? values[position] : 0.0) + " is out of range or not finite";
    return false;
}

}  // namespace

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
            // The count is tested before the single values, because refused_position tells nothing
            // useful for a wrong count. "1,2,3" ends here with "got 3".
            if (count != 1 && count != 4 && count != 7) {
                error = "moraquin: --params takes 1, 4 or 7 values, got " + std::to_string(count);
            } else {
                const size_t position = refused_position(values);
                // A position equal to count means that no value is refused alone, so the message
                // comes from apply_parameter_vector instead.
                if (position < count)
                    error = "moraquin: --params value " + std::to_string(position + 1) + " (" +
                            format_number(values[position]) + ") is out of range or not finite";
                else
                    error = "moraquin: --params: " + refused;
            }
            return false;
        }
    }
    if (!apply_named_parameters(options, params, error))
        return false;
    // Runs on the final mix of defaults, vector and named options, since a value that one source
    // set may have been replaced by the next.
    if (const std::string problem = meaningless_parameter(params); !problem.empty()) {
        error = "moraquin: " + problem;
        return false;
    }
    params.threads = options.threads;
    return true;
}

}  // namespace moraquin
