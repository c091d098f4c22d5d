#pragma once

// Decoding of the arguments of a Moraquin call, from plain data: the entry point reads the
// arrays and hands their counts, flags and values to these functions.

#include <cstddef>
#include <string>

#include "common/DetectionParams.h"

namespace moraquin {

// Messages that end a call.
extern const char* const input_count_message;
extern const char* const output_count_message;
extern const char* const directory_type_message;
extern const char* const file_name_type_message;
extern const char* const unreadable_mesh_message;
extern const char* const unbuilt_mesh_message;
extern const char* const out_of_memory_message;

// The message that ends a call on a mesh that cannot be read: unreadable_mesh_message, then the
// path and the reason the loader gives.
std::string unreadable_mesh_error(const std::string& path, const std::string& reason);

// The identifier of the error that ends a call with `message`, for scripts that catch it
// (MException.identifier): "Moraquin:fileNotRead", "Moraquin:parameterVector", ... for the
// messages of this file, of mesh_arguments.h and of the parameter vector, "Moraquin:outOfMemory" for running out of
// memory, "Moraquin:failed" for anything else.
const char* error_identifier(const std::string& message);

// The message ending a call with `outputs` requested and `inputs` given, or null when both counts
// are accepted: two inputs at least, exactly six outputs; the inputs are checked first.
const char* argument_count_error(int outputs, int inputs);

// The mesh path "directory//file_name", the two slashes written whatever the directory ends with.
std::string mesh_path(const std::string& directory, const std::string& file_name);

// Input 3 as the entry point found it.
struct ParameterInput {
    bool present = false;            // the call has three inputs or more
    bool real_double = false;        // a full, real double array: the only kind whose values are read
    const double* values = nullptr;  // its data, column by column; null when empty
    size_t columns = 0;
};

// Sets the parameter record for a call: without input 3 the two-input values (the record
// defaults with a boundary radius factor of 2), else the vector of input 3 by its column count.
// Returns false with `error` set, and leaves `params` as it was, for an input 3 that is not a
// real double array or that the parameter vector rejects.
bool apply_call_parameters(DetectionParams& params, const ParameterInput& input, std::string& error);

// The diagnostic flag: on exactly when input 4 is given and is not empty, whatever its value.
bool diagnostics_requested(bool input_present, bool input_empty);

}  // namespace moraquin
