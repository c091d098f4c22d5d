#pragma once

#include <string>

#include "cli/command_line.h"

namespace moraquin {

// Checks that `directory` exists, is a directory, and that a file can be created in it.
// Returns false with a one-line `error` naming the directory otherwise.
bool check_output_directory(const std::string& directory, std::string& error);

// Checks that a file can be written at `path`: its directory accepts new files and the path is
// not a directory. Returns false with a one-line `error` naming the file otherwise.
bool check_output_file(const std::string& path, std::string& error);

// Checks that `path` is a regular file that can be opened for reading and that OpenMesh's reader
// may be given. Returns false with a one-line `error` naming the file and the reason otherwise.
bool check_mesh_file(const std::string& path, std::string& error);

// One whole run over every mesh of `options`: checks what can be checked before anything is
// read (the parameters and the planned outputs, output_plan.h, as usage errors; the output
// directory and the output files), then runs each mesh in turn: loads it, runs the detector (its
// messages on standard output with --verbose, nowhere otherwise), prints the short result
// (after a "mesh: <path>" line when there are several meshes), writes the outputs asked for and
// notes on standard error what the detection noted (what the mesh reader said, the cache, the
// boundary zone: also with --quiet) and which files were written (not with --quiet). A mesh that fails gets one error line on standard error, a fault inside
// its detection (memory running out) included, and the next mesh runs. With several meshes a
// last line sums up. Returns 0 when every mesh succeeded, 1 when one failed, 2 on a usage error
// (with nothing written).
int run_detection(const CommandLineOptions& options);

}  // namespace moraquin
