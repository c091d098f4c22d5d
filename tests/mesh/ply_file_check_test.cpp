/*
 * Runs the PLY check over files it has to accept, in ASCII and in both byte orders, and over
 * hand-made ones it has to refuse. The refusals go from the header to the data: lines and types
 * that are not known, elements without properties, counts larger than the file, and face lists
 * whose length or corners do not fit. Each refused case carries a piece of the reason that belongs
 * to it.
 */
#include <gtest/gtest.h>

#include <string>

#include "mesh_file_check_fixtures.h"

using namespace moraquin;

using Options = OpenMesh::IO::Options;

// The check must never stand between a user and a well-formed mesh.
TEST(PlyFileCheck, WellFormedFilesAreAccepted)
{
    file_checks::expect_written_sample_accepted("ascii.ply", Options::Default);
    file_checks::expect_written_sample_accepted("coloured.ply", Options::VertexColor);
    file_checks::expect_written_sample_accepted("binary.ply", Options::Flag(Options::Binary | Options::VertexNormal));
    // MSB asks the writer for big-endian data, so the check has to swap bytes to get the counts
    // and corners right.
    file_checks::expect_written_sample_accepted("big_endian.ply", Options::Flag(Options::Binary | Options::MSB));
    file_checks::expect_sample_accepted("horse.ply");
}

// Headers the reader would loop forever on, counts it would reserve gigabytes for, and lists
// that would take it past its data.
TEST(PlyFileCheck, FilesTheReaderWouldLoopOnOrReadPastItsDataAreRefused)
{
    using reliability::le32;
    // Stops after the face element, so that each case can add its own list property, with the
    // count and corner types it is about, and then close the header.
    const std::string header =
        "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\n";
    // Three vertices of three floats, 36 bytes, as the header declares. What a case appends after
    // them is therefore read as the face list.
    const std::string vertices = file_checks::triangle_le32f();
    // The bytes are little-endian. As ushort, 03 01 is 0x0103, or 259; as short, fe ff is -2; as
    // char, 80 is -128 and a count of ff is -1. 0x80000000 has to stay 2147483648 as uint, since
    // read as a signed int it would be negative. Corner strings holding zero bytes are given an
    // explicit length, because a plain literal would end at its first zero.
    file_checks::expect_refused(
        "ply",
        {
            {"header that never reaches end_header", "ply\nformat ascii 1.0\nelement vertex 3\n", "end_header"},
            {"header line the reader does not know", "ply\nformat ascii 1.0\nelement vertex 1\nbogus\n",
             "unknown line"},
            {"property of an unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty half x\nend_header\n0\n",
             "unknown type"},
            {"element of four billion items without properties",
             "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nelement junk 4000000000\nend_header\n0 0 0\n",
             "no property"},
            {"binary, more vertices than bytes",
             "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\nend_header\n" +
                 reliability::le32f(1),
             "too short"},
            {"binary face with a negative corner count",
             header + "property list char int vertex_indices\nend_header\n" + vertices + "\xff", "negative"},
            {"binary face list longer than the file",
             header + "property list uint int vertex_indices\nend_header\n" + vertices + le32(0x7fffffff),
             "ends inside"},
            // Corners are read at each integer width and sign the header may give them.
            {"binary face corner past the vertices, as ushort",
             header + "property list uchar ushort vertex_indices\nend_header\n" + vertices + "\x03" +
                 std::string("\x00\x00\x01\x00\x03\x01", 6),
             "names vertex 259"},
            {"binary face corner below zero, as short",
             header + "property list uchar short vertex_indices\nend_header\n" + vertices + "\x03" +
                 std::string("\x00\x00\x01\x00\xfe\xff", 6),
             "names vertex -2"},
            {"binary face corner below zero, as char",
             header + "property list uchar char vertex_indices\nend_header\n" + vertices +
                 std::string("\x03\x00\x01\x80", 4),
             "names vertex -128"},
            {"binary face corner past the vertices, as uint",
             header + "property list uchar uint vertex_indices\nend_header\n" + vertices + "\x03" + le32(0) + le32(1) +
                 le32(0x80000000u),
             "names vertex 2147483648"},
            {"ASCII, fewer values than declared",
             "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
             "end_header\n0 0 0\n3 0 0\n",
             "ends inside"},
        });
}
