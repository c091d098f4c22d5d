#include <gtest/gtest.h>

#include <string>

#include "mesh_file_check_fixtures.h"

using namespace moraquin;

using Options = OpenMesh::IO::Options;

TEST(StlFileCheck, WellFormedFilesAreAccepted)
{
    file_checks::expect_written_sample_accepted("ascii.stl", Options::Default);
    file_checks::expect_written_sample_accepted("binary.stl", Options::Binary);
}

// The reader tells binary from ASCII by the file's size and its first line; a file that is
// neither is refused before the reader has to guess.
TEST(StlFileCheck, FilesNeitherBinaryNorAsciiAreRefused)
{
    file_checks::expect_refused("stl", {
                                           {"first line of blanks only", "   \nfacet normal 0 0 1\n", "neither"},
                                           {"neither ASCII nor of its binary size", std::string(100, 'x'), "neither"},
                                       });
}
