#pragma once

#include <string>

#include "cli/command_line.h"

// Checks that `directory` exists, is a directory, and that a file can be created in it.
// Returns false with a one-line `error` naming the directory otherwise.
bool check_output_directory(const std::string& directory, std::string& error);

// Checks that a file can be written at `path`: its directory accepts new files and the path is
// not a directory. Returns false with a one-line `error` naming the file otherwise.
bool check_output_file(const std::string& path, std::string& error);

// Checks that `path` is a regular file that can be opened for reading and that OpenMesh's reader
// may be given. Returns false with a one-line `error` naming the file and the reason otherwise.
bool check_mesh_file(const std::string& path, std::string& error);

// One whole run: checks the inputs and every output location, loads the mesh, runs the
// detector (its messages on standard output), prints the short result and writes the CSV and
// PLY files. Errors are one line on standard error, a fault inside the detection (memory
// running out) included. Returns the exit status.
int run_detection(const CommandLineOptions& options);
