/*
 * Turns the plain counts, flags and values of a call into a path, a parameter record and a
 * diagnostic flag, or into the text that ends the call. A refusal travels as a message string, and
 * error_identifier later recovers the identifier from how that string starts, so message and table
 * must change together. The file call checks its counts first, then builds the path and applies
 * the parameters; nothing here keeps results between calls.
 */
#include "host/call_arguments.h"

#include <cstdio>

#include "host/mesh_arguments.h"
#include "pipeline/parameter_vector.h"

namespace moraquin {

const char* const input_count_message = "2 input arguments at least are required: file directory and filename";
const char* const output_count_message =
    "6 output arguments are required i.e :Vertices,Normals,VColors,Faces,SalientVertices,SaliencyValue";
const char* const directory_type_message = "argument 1 (file directory) must be a character array";
const char* const file_name_type_message = "argument 2 (filename) must be a character array";
const char* const unreadable_mesh_message = "file not properly read";
const char* const unbuilt_mesh_message = "mesh not built from the matrices";

const char* const out_of_memory_message = "Moraquin ran out of memory";

namespace {

// Searching backwards from position 0 can match at the front only, so a long message is not
// scanned.
bool starts_with(const std::string& text, const char* start)
{
    return text.rfind(start, 0) == 0;
}

}  // namespace

std::string unreadable_mesh_error(const std::string& path, const std::string& reason)
{
    return std::string(unreadable_mesh_message) + ": " + path + (reason.empty() ? "" : ": " + reason);
}

const char* error_identifier(const std::string& message)
{
    struct Known {
        const char* start;
        const char* identifier;
    };
    // The first matching start wins, so a longer start must stand before a shorter one that begins
    // it: a message about a vertex coordinate would get vertexMatrix if the two vertex rows
    // changed places.
    static const Known known[] = {
        {input_count_message, "Moraquin:inputCount"},
        {output_count_message, "Moraquin:outputCount"},
        {directory_type_message, "Moraquin:directoryType"},
        {file_name_type_message, "Moraquin:fileNameType"},
        {parameter_count_message, "Moraquin:parameterVector"},
        {"argument 3 value ", "Moraquin:parameterValue"},
        {unreadable_mesh_message, "Moraquin:fileNotRead"},
        {"results incomplete", "Moraquin:resultsIncomplete"},
        {out_of_memory_message, "Moraquin:outOfMemory"},
        {mesh_input_count_message, "Moraquin:inputCount"},
        {"argument 1 (vertices) coordinate", "Moraquin:vertexValue"},
        {"argument 1 (vertices)", "Moraquin:vertexMatrix"},
        {"argument 2 (faces) corner", "Moraquin:faceIndex"},
        {"argument 2 (faces)", "Moraquin:faceMatrix"},
        {weld_flag_message, "Moraquin:weldFlag"},
        {unbuilt_mesh_message, "Moraquin:meshNotBuilt"},
    };
    for (const Known& entry : known)
        if (starts_with(message, entry.start))
            return entry.identifier;
    return "Moraquin:failed";
}

const char* argument_count_error(int outputs, int inputs)
{
    if (inputs < 2)
        return input_count_message;
    if (outputs != 6)
        return output_count_message;
    return nullptr;
}

std::string mesh_path(const std::string& given_directory, const std::string& file_name)
{
    // An empty directory means the current one, not the root that "//name" would name.
    const std::string directory = given_directory.empty() ? "." : given_directory;
    // Sized to the text: a long directory is never cut.
    const int length = std::snprintf(nullptr, 0, "%s//%s", directory.c_str(), file_name.c_str());
    // The extra character holds the terminating zero that snprintf writes, and the resize below
    // drops it: "data" and "a.ply" give length 11, a buffer of 12 and the path "data//a.ply".
    std::string path(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(path.data(), path.size(), "%s//%s", directory.c_str(), file_name.c_str());
    path.resize(static_cast<size_t>(length));
    return path;
}

bool apply_call_parameters(DetectionParams& params, const ParameterInput& input, std::string& error)
{
    // Tested first because an absent input also has real_double false and would otherwise be
    // refused.
    if (!input.present) {
        apply_default_parameters(params);
        return true;
    }
    // The values of any other kind of array would be misread as doubles.
    if (!input.real_double) {
        // The parameter vector's own message stays in front, so error_identifier still answers
        // Moraquin:parameterVector.
        error = std::string(parameter_count_message) +
                " (it is not a real double array: convert it with double(...))";
        return false;
    }
    return apply_parameter_vector(params, input.values, input.columns, error);
}

bool diagnostics_requested(bool input_present, bool input_empty)
{
    // A 0 or false as input 4 therefore switches diagnostics on, while [] leaves them off.
    return input_present && !input_empty;
}

}  // namespace moraquin
