/*
 * Checks the binary cache of vertex neighbour records against bytes the tests lay out themselves.
 * varied_records supplies the input, and FileBytes and file_bytes turn it into the expected file,
 * so a mistake shared by writer and reader cannot cancel itself out. Floats are compared by their
 * bits. The reading tests size the target vector to the vertex count beforehand, and a read that
 * fails must leave that vector as it was. The tests run in temporary directories with the console
 * captured, because the printed lines are part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "neighbourhood/VertexNeighbourFile.h"
#include "common/DetectionParams.h"

using namespace moraquin;

namespace {

// The third line ends in a blank on purpose: header_text appends the count there. The other lines
// must match to the character, as the rejection cases show.
const char* const header_lines[] = {
    "vnv:VertexNeighbourVector",
    "format binary_little_endian 1.0",
    "array size ",
    "property float vertex 3d point",
    "property float vertex 3d normal",
    "property unsigned int vertex 3channel color",
    "property float array ScaleMap",
    "property bool array is_local_maximum",
    "property bool saliency vector",
    "property float United_scalevalue",
    "property bool is_processed",
    "property bool is_singlepoint",
    "property bool is_salientvertex",
    "end_header",
};

// varied_records and the byte offsets below rely on this being the scale count of default
// DetectionParams.
constexpr size_t scales = 6;
// 36 bytes of point, normal and colour, three 4-byte entry counts, 4 bytes per scale for ScaleMap,
// 1 + 1 per scale for the two flag arrays, 4 for United_scalevalue and 3 flags: 55 + 6 per scale,
// so 91 bytes for 6 scales.
constexpr size_t record_size = 55 + 6 * scales;

// Comparing bits tells -0 from 0 and lets a NaN equal itself, neither of which == on floats does.
// memcpy is the way to get them without breaking the aliasing rules.
uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Builds a NaN with a chosen payload, which a numeric literal cannot express.
float float_of(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The count is text, not a number, so that the tests can also put malformed counts into an
// otherwise good header.
std::string header_text(const std::string& count)
{
    std::string header;
    for (size_t line = 0; line < 14; ++line)
        header += std::string(header_lines[line]) + (line == 2 ? count : "") + "\n";
    return header;
}

// The file bytes of records, written here independently of the writer, little-endian.
struct FileBytes {
    std::string bytes;
    // Shifts give the low byte first whatever the byte order of the machine: 6 becomes 06 00 00
    // 00.
    void word(uint32_t value)
    {
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
    }
    void byte(uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    // The order of these writes is the file format. With 6 scales the three entry counts lie at
    // offsets 36, 64 and 74 of the record and the last three flags at 88, 89 and 90.
    // is_boundary_inhibited is left out because the file does not store it.
    void record(const VertexNeighbour& r)
    {
        for (float value : r.seed.point)
            word(bits_of(value));
        for (float value : r.seed.normals)
            word(bits_of(value));
        for (uint32_t value : r.seed.color)
            word(value);
        word(static_cast<uint32_t>(r.ScaleMap.size()));
        for (float value : r.ScaleMap)
            word(bits_of(value));
        // Each flag takes a whole byte after the array's own entry count, although
        // std::vector<bool> packs them in memory.
        for (const std::vector<bool>* array : {&r.is_local_maximum, &r.saliency_vector}) {
            word(static_cast<uint32_t>(array->size()));
            for (bool bit : *array)
                byte(bit ? 1 : 0);
        }
        word(bits_of(r.United_scalevalue));
        byte(r.is_processed ? 1 : 0);
        byte(r.is_singlepoint ? 1 : 0);
        byte(r.is_salientvertex ? 1 : 0);
    }
};

std::string file_bytes(const VertexNeighbourVector& records)
{
    FileBytes file{header_text(std::to_string(records.size()))};
    for (const VertexNeighbour& record : records)
        file.record(record);
    return file.bytes;
}

// Records whose fields all differ from record to record and from the defaults: awkward floats
// (negative zero, a subnormal, a NaN with a payload, infinity), colours beyond 8 bits, every
// combination of the three stored flags over eight records. `salt` makes two sets differ.
VertexNeighbourVector varied_records(const DetectionParams& params, size_t count, uint32_t salt = 0)
{
    // One value per scale: the scale loop below indexes this array with k, so it needs at least as
    // many entries as there are scales.
    const float awkward[] = {-0.0f,
                             1e-40f,
                             float_of(0x7FC12345u),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::max(),
                             0.1f};
    VertexNeighbourVector records;
    for (size_t i = 0; i < count; ++i) {
        VertexNeighbour record(params);
        // Record 1 with salt 0 gets base 1.25 and the point (1.25, 2.5, 3.75); with salt 100 its
        // base is 101.25.
        const float base = static_cast<float>(i + salt) + 0.25f;
        for (int axis = 0; axis < 3; ++axis) {
            record.seed.point[axis] = base * static_cast<float>(axis + 1);
            record.seed.normals[axis] = awkward[(i + axis) % 6];
            // For record 1 and axis 0 this is 0x02040608 ^ 0xFF = 0x020406F7, so all four bytes of
            // the word are in use and a swapped byte order would show.
            record.seed.color[axis] = (0x01020304u * static_cast<uint32_t>(i + 1 + salt)) ^ (0xFFu << (8 * axis));
        }
        for (size_t k = 0; k < scales; ++k) {
            // The awkward value moves along the diagonal: record 0 has -0 at scale 0, record 1 the
            // subnormal at scale 1, and so on. The other entries are ordinary fractions of base.
            record.ScaleMap[k] = k == i % scales ? awkward[k] : base / static_cast<float>(k + 1);
            record.is_local_maximum[k] = ((i + k) % 3) == 0;
            record.saliency_vector[k] = ((i * k + salt) % 2) == 1;
        }
        record.United_scalevalue = i == 2 ? -0.0f : base * 3.0f;
        // The three low bits of i are the flags: record 5, binary 101, is processed and salient
        // but not a single point.
        record.is_processed = (i & 1) != 0;
        record.is_singlepoint = (i & 2) != 0;
        record.is_salientvertex = (i & 4) != 0;
        record.is_boundary_inhibited = true;
        records.push_back(record);
    }
    return records;
}

// is_boundary_inhibited is compared as well, although it is not stored, so a reader that touches
// it is caught.
void expect_same_bits(const VertexNeighbour& actual, const VertexNeighbour& expected)
{
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(bits_of(actual.seed.point[axis]), bits_of(expected.seed.point[axis]));
        EXPECT_EQ(bits_of(actual.seed.normals[axis]), bits_of(expected.seed.normals[axis]));
        EXPECT_EQ(actual.seed.color[axis], expected.seed.color[axis]);
    }
    // Must stop here on a mismatch, since the loop below indexes both arrays by the expected size.
    // The assertion leaves this helper only; the calling test goes on.
    ASSERT_EQ(actual.ScaleMap.size(), expected.ScaleMap.size());
    for (size_t k = 0; k < expected.ScaleMap.size(); ++k)
        EXPECT_EQ(bits_of(actual.ScaleMap[k]), bits_of(expected.ScaleMap[k])) << "scale " << k;
    EXPECT_EQ(actual.is_local_maximum, expected.is_local_maximum);
    EXPECT_EQ(actual.saliency_vector, expected.saliency_vector);
    EXPECT_EQ(bits_of(actual.United_scalevalue), bits_of(expected.United_scalevalue));
    EXPECT_EQ(actual.is_processed, expected.is_processed);
    EXPECT_EQ(actual.is_singlepoint, expected.is_singlepoint);
    EXPECT_EQ(actual.is_salientvertex, expected.is_salientvertex);
    EXPECT_EQ(actual.is_boundary_inhibited, expected.is_boundary_inhibited);
}

void expect_same_records(const VertexNeighbourVector& actual, const VertexNeighbourVector& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "record " << i);
        expect_same_bits(actual[i], expected[i]);
    }
}

}  // namespace

TEST(VertexNeighbourFile, RoundTripRestoresEveryStoredFieldBitForBit)
{
    fixtures::ScopedTempDir dir;
    DetectionParams params;
    params.set_cache_prefix("cache-");
    const VertexNeighbourVector written = varied_records(params, 8);

    // The target's boundary flags are not in the file and keep their values.
    VertexNeighbourVector read(8);
    // Sets records 0, 3 and 6 and clears the others. The written records all have the flag set, so
    // a reader that copied or reset it would be noticed either way.
    for (size_t i = 0; i < read.size(); ++i)
        read[i].is_boundary_inhibited = i % 3 == 0;

    fixtures::CaptureConsole console;
    VertexNeighbourFile cache;
    ASSERT_TRUE(cache.write_neighbour_vector(written, params, 3, "mesh.off_partial_results", std::cout));
    ASSERT_TRUE(std::filesystem::exists("cache-mesh.off_partial_results_3.vnb"));
    ASSERT_TRUE(cache.read_neighbour_vector(read, params, 3, "mesh.off_partial_results", std::cout));

    // What the read should give is the written records with the target's own boundary flags.
    VertexNeighbourVector expected = written;
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i].is_boundary_inhibited = i % 3 == 0;
    expect_same_records(read, expected);
    EXPECT_EQ(console.out_lines(), (std::vector<std::string>{
                                       "writing VertexNeighbourVector . . cache-mesh.off_partial_results_3.vnb",
                                       "end writing ",
                                       "reading VertexNeighbourVector . . cache-mesh.off_partial_results_3.vnb",
                                       "Array size mesh.off_partial_results [3] = 8",
                                   }));
}

TEST(VertexNeighbourFile, TwoRecordsMakeThe588ByteFile)
{
    fixtures::ScopedTempDir dir;
    const DetectionParams params;
    const VertexNeighbourVector records = varied_records(params, 2);
    fixtures::CaptureConsole console;
    VertexNeighbourFile cache;
    ASSERT_TRUE(cache.write_neighbour_vector(records, params, 0, "two", std::cout));

    const std::string content = fixtures::read_file("two_0.vnb");
    EXPECT_EQ(content.size(), 588u);
    // The header takes 406 bytes with a one-digit count, and two records of 91 bytes make up the
    // rest: 406 + 182 = 588.
    EXPECT_EQ(content.substr(0, 406), header_text("2"));
    EXPECT_EQ(content, file_bytes(records));
}

TEST(VertexNeighbourFile, RecordSizeFollowsTheScaleCount)
{
    for (int32_t scale_count : {0, 1, 3, 6}) {
        SCOPED_TRACE(scale_count);
        fixtures::ScopedTempDir dir;
        DetectionParams params;
        // Sizes the arrays of the records built from params below: 0 scales give records of 55
        // bytes, 1 gives 61, 3 gives 73 and 6 gives 91.
        params.num_scales = scale_count;
        VertexNeighbourVector written(3, VertexNeighbour(params));
        for (size_t i = 0; i < written.size(); ++i) {
            written[i].seed.point[1] = static_cast<float>(i) + 0.5f;
            for (size_t k = 0; k < written[i].ScaleMap.size(); ++k) {
                // Scale and record can be read from the value: scale 2 of record 1 holds 21.
                written[i].ScaleMap[k] = static_cast<float>(k * 10 + i);
                written[i].saliency_vector[k] = k == i;
            }
            written[i].is_salientvertex = i == 1;
        }
        fixtures::CaptureConsole console;
        VertexNeighbourFile cache;
        ASSERT_TRUE(cache.write_neighbour_vector(written, params, 0, "scales", std::cout));
        EXPECT_EQ(fixtures::read_file("scales_0.vnb"), file_bytes(written));

        VertexNeighbourVector read(3);
        // The target records were built without params, so the read must also bring their arrays
        // to the stored scale count, down to empty arrays for 0 scales.
        ASSERT_TRUE(cache.read_neighbour_vector(read, params, 0, "scales", std::cout));
        expect_same_records(read, written);
    }
}

TEST(VertexNeighbourFile, NonzeroBytesReadAsTrue)
{
    fixtures::ScopedTempDir dir;
    const DetectionParams params;
    VertexNeighbourVector records(1, VertexNeighbour(params));
    std::string content = file_bytes(records);
    // The single record ends the file, so counting back from the end finds its start without
    // knowing the header's length.
    const size_t record = content.size() - record_size;
    // The writer stores 1 for true, so 2, 0xFF, 0x80 and 7 are values that only a test for nonzero
    // reads as true. 0xFF and 0x80 are negative where char is signed, and a test for "greater than
    // zero" would miss them there.
    content[record + 44 + 4 * scales] = 2;           // is_local_maximum[0]
    content[record + 48 + 5 * scales + 5] = '\xFF';  // saliency_vector[5]
    content[record + 52 + 6 * scales] = '\x80';      // is_processed
    content[record + 54 + 6 * scales] = 7;           // is_salientvertex
    fixtures::write_file("flags_0.vnb", content);

    fixtures::CaptureConsole console;
    VertexNeighbourFile cache;
    ASSERT_TRUE(cache.read_neighbour_vector(records, params, 0, "flags", std::cout));
    EXPECT_EQ(records[0].is_local_maximum, (std::vector<bool>{true, false, false, false, false, false}));
    EXPECT_EQ(records[0].saliency_vector, (std::vector<bool>{false, false, false, false, false, true}));
    EXPECT_TRUE(records[0].is_processed);
    EXPECT_FALSE(records[0].is_singlepoint);
    EXPECT_TRUE(records[0].is_salientvertex);
}

TEST(VertexNeighbourFile, CountLineToleratesBlanksBeforeAndTextAfterTheNumber)
{
    // "3\r" passes because it is text after the number. A whole header with CR-LF line ends is
    // still refused, as its other lines must match exactly.
    for (const char* count_text : {"   3", "\t3", "3 records", "3\r"}) {
        SCOPED_TRACE(count_text);
        fixtures::ScopedTempDir dir;
        const DetectionParams params;
        const VertexNeighbourVector records = varied_records(params, 3);
        std::string content = header_text(count_text);
        for (const VertexNeighbour& record : records) {
            // Starts empty rather than with a header, because the header with the odd count is
            // already in content.
            FileBytes bytes;
            bytes.record(record);
            content += bytes.bytes;
        }
        fixtures::write_file("count_0.vnb", content);

        VertexNeighbourVector read(3);
        fixtures::CaptureConsole console;
        VertexNeighbourFile cache;
        ASSERT_TRUE(cache.read_neighbour_vector(read, params, 0, "count", std::cout));
        EXPECT_EQ(read[2].seed.point[0], records[2].seed.point[0]);
        // The number is printed as parsed, without the blanks or the text around it.
        EXPECT_EQ(console.out_lines().at(1), "Array size count [0] = 3");
    }
}

TEST(VertexNeighbourFile, RejectedFileLeavesTheRecordsAsTheyWere)
{
    const DetectionParams params;
    const size_t header_size = header_text("3").size();
    // With a header of 406 bytes the records start at 406, 497 and 588, and the file ends at 679.
    const auto record_at = [&](size_t i) { return header_size + i * record_size; };
    // Changes the first occurrence, which matters for texts such as "Vector\n", and needs the
    // searched text to be present, or replace throws.
    const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
    };
    const VertexNeighbourVector stored = varied_records(params, 3);
    // Count and number of records are separate, so the header can promise more than the file
    // holds. The index wraps round, so a fourth record repeats the first.
    const auto with_count = [&](const std::string& count, size_t records) {
        std::string content = header_text(count);
        for (size_t i = 0; i < records; ++i) {
            FileBytes bytes;
            bytes.record(stored[i % 3]);
            content += bytes.bytes;
        }
        return content;
    };

    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        const char* printed_count;  // nullptr: rejected before the count line
    };
    // The printed count shows how far the reader got: faults in the first three lines stop it
    // before the count line, while later header lines, a count unlike the number of vertices and
    // damaged records are refused only after it is printed. The entry counts are little-endian, so
    // setting their first byte to 5, 7 or 0 replaces the expected 6.
    const Case cases[] = {
        {"CR-LF line ends",
         [&](std::string& f) {
             // Only the header is converted: a byte 0x0A within the records is data, and changing
             // it would shift them and add a second fault.
             std::string header = f.substr(0, header_size), crlf;
             for (char c : header)
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             f = crlf + f.substr(header_size);
         },
         nullptr},
        {"a blank after the tag", [&](std::string& f) { replace(f, "Vector\n", "Vector \n"); }, nullptr},
        {"another format line", [&](std::string& f) { replace(f, "1.0\n", "1.1\n"); }, nullptr},
        {"line 3 without a number", [&](std::string& f) { replace(f, "array size 3\n", "array size \n"); }, nullptr},
        {"line 3 with text for a number", [&](std::string& f) { replace(f, "array size 3", "array size x3"); },
         nullptr},
        {"line 3 without its tag", [&](std::string& f) { replace(f, "array size 3", "array_size 3"); }, nullptr},
        {"a count beyond 32 bits", [&](std::string& f) { f = with_count("99999999999", 3); }, nullptr},
        {"an empty file", [&](std::string& f) { f.clear(); }, nullptr},
        {"only the tag, no line end", [&](std::string& f) { f = "vnv:VertexNeighbourVector"; }, nullptr},
        {"line 9 changed", [&](std::string& f) { replace(f, "saliency vector\n", "saliency vectors\n"); }, "3"},
        {"line 14 missing its end", [&](std::string& f) { replace(f, "end_header\n", "end_heade"); }, "3"},
        {"header cut short after line 5", [&](std::string& f) { f = f.substr(0, f.find("property unsigned")); }, "3"},
        {"fewer records than vertices", [&](std::string& f) { f = with_count("2", 2); }, "2"},
        {"more records than vertices", [&](std::string& f) { f = with_count("4", 4); }, "4"},
        {"the largest 32-bit count", [&](std::string& f) { f = with_count("4294967295", 3); }, "4294967295"},
        {"ScaleMap with 5 entries", [&](std::string& f) { f[record_at(1) + 36] = 5; }, "3"},
        {"is_local_maximum with 7 entries", [&](std::string& f) { f[record_at(2) + 40 + 4 * scales] = 7; }, "3"},
        {"saliency_vector with no entry", [&](std::string& f) { f[record_at(0) + 44 + 5 * scales] = 0; }, "3"},
        {"an entry count of 2^32 - 1", [&](std::string& f) { f.replace(record_at(2) + 36, 4, std::string(4, '\xFF')); },
         "3"},
        {"last record one byte short", [&](std::string& f) { f.pop_back(); }, "3"},
        {"last record missing", [&](std::string& f) { f.resize(record_at(2)); }, "3"},
        {"records missing altogether", [&](std::string& f) { f.resize(header_size); }, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::ScopedTempDir dir;
        std::string content = file_bytes(stored);
        c.change(content);
        fixtures::write_file("bad_0.vnb", content);

        // The salt gives the target other values than the file holds. In the case of the last
        // record being one byte short, the first two records are good, and copying them into the
        // target before the failure would show up here.
        VertexNeighbourVector records = varied_records(params, 3, 100);
        const VertexNeighbourVector before = records;
        fixtures::CaptureConsole console;
        VertexNeighbourFile cache;
        EXPECT_FALSE(cache.read_neighbour_vector(records, params, 0, "bad", std::cout));
        expect_same_records(records, before);

        std::vector<std::string> expected = {"reading VertexNeighbourVector . . bad_0.vnb"};
        if (c.printed_count != nullptr)
            expected.push_back(std::string("Array size bad [0] = ") + c.printed_count);
        EXPECT_EQ(console.out_lines(), expected);
    }
}

TEST(VertexNeighbourFile, MissingFileIsSilentAndChangesNothing)
{
    fixtures::ScopedTempDir dir;
    const DetectionParams params;
    VertexNeighbourVector records = varied_records(params, 2);
    const VertexNeighbourVector before = records;
    fixtures::CaptureConsole console;
    VertexNeighbourFile cache;
    EXPECT_FALSE(cache.read_neighbour_vector(records, params, 0, "absent", std::cout));
    expect_same_records(records, before);
    // Not even the "reading" line appears, which a file that exists but is refused does print.
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "");
}

TEST(VertexNeighbourFile, WriterCreatesNoFileWhenItCannotWrite)
{
    fixtures::ScopedTempDir dir;
    DetectionParams params;
    {
        fixtures::CaptureConsole console;
        VertexNeighbourFile cache;
        // Without records the writer returns false before it prints anything or creates a file.
        EXPECT_FALSE(cache.write_neighbour_vector({}, params, 0, "empty", std::cout));
        EXPECT_EQ(console.out(), "");
    }
    {
        // The prefix goes straight in front of the file name, so it can name a folder, here one
        // that does not exist.
        params.set_cache_prefix("no-such-folder/");
        fixtures::CaptureConsole console;
        VertexNeighbourFile cache;
        EXPECT_FALSE(cache.write_neighbour_vector(varied_records(params, 2), params, 0, "target", std::cout));
        // The closing line stands for a finished file, so it must not appear after a failure;
        // other output is not restricted here.
        EXPECT_EQ(console.out().find("end writing"), std::string::npos);
    }
    // Covers both blocks: no cache file, no partly written one and no newly made folder may
    // remain.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
