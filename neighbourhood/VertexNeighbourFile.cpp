/*
 * Stores a vector of per-vertex records in a file with a text header and little-endian binary
 * data, and reads it back. Writing sends every byte through write_bytes, which feeds both the
 * output file and a hasher, so the digest covers the header as well as the records. Reading can
 * first compare the file with such a digest, then checks the header line by line and each array
 * length against the current scale count. The write helpers need whole_ and written_, the read
 * helpers need file; the two public operations set these and release them on every return.
 */
#include "neighbourhood/VertexNeighbourFile.h"

#include <cstring>
#include <limits>
#include <vector>

#include "common/DetectionParams.h"
#include "common/whole_file.h"

namespace moraquin {

namespace {

// The writer and the reader share this table, so a changed line makes files written earlier
// unreadable. The line at index 2 is completed with the record count, and parse_record_count
// relies on its length of 11 characters.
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
constexpr size_t header_line_count = sizeof(header_lines) / sizeof(header_lines[0]);
// Counts the line break too. The limit keeps a file without line breaks from being collected into
// one huge string; the header lines are far shorter.
constexpr size_t longest_line_read = 253;

// Copying the bits rather than converting the value lets -0 and NaN survive the round trip through
// bits_float unchanged.
uint32_t float_bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bits_float(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The record count of line 3: the digits after its first 11 characters, leading white space
// skipped. False when there is no digit or the number does not fit 32 bits.
bool parse_record_count(const std::string& line, uint32_t& count)
{
    if (line.find("array size") == std::string::npos || line.size() <= 11)
        return false;
    size_t position = 11;
    while (position < line.size() && std::strchr(" \t\n\v\f\r", line[position]) != nullptr)
        ++position;
    uint64_t value = 0;
    size_t digits = 0;
    while (position < line.size() && line[position] >= '0' && line[position] <= '9') {
        value = value * 10 + static_cast<uint64_t>(line[position] - '0');
        // Checked after each digit, so value is at most 32 bits wide before the next
        // multiplication and the 64-bit arithmetic cannot wrap. For "array size 42" value goes 4,
        // 42; reading stops at the first character that is not a digit.
        if (value > std::numeric_limits<uint32_t>::max())
            return false;
        ++position;
        ++digits;
    }
    if (digits == 0)
        return false;
    count = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

VertexNeighbourFile::~VertexNeighbourFile()
{
    close();
}

// Clearing the pointer makes a second call harmless, so the destructor may run after a read has
// already closed its file.
void VertexNeighbourFile::close()
{
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
}

std::string VertexNeighbourFile::file_name(const DetectionParams& params, int index, const std::string& name)
{
    return params.cache_prefix + name + "_" + std::to_string(index) + ".vnb";
}

// Lays out each word lowest byte first by shifting, independent of the machine's byte order:
// 0x01020304 becomes 04 03 02 01. read_words reverses this.
bool VertexNeighbourFile::write_words(const uint32_t* words, size_t count)
{
    std::vector<uint8_t> bytes(4 * count);
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    return write_bytes(bytes.data(), bytes.size());
}

// An empty array (no scale) has no storage to point at: nothing to move, nothing to check.
bool VertexNeighbourFile::write_bytes(const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return true;
    // The hasher sees the bytes in the order they go to the file, which is what lets the reader
    // recompute the same digest from the file alone.
    written_->add(bytes, count);
    return whole_->write(bytes, count);
}

bool VertexNeighbourFile::read_words(uint32_t* words, size_t count)
{
    std::vector<uint8_t> bytes(4 * count);
    // The words are left untouched when the bytes cannot all be read; a partial read counts as
    // failure.
    if (!read_bytes(bytes.data(), bytes.size()))
        return false;
    for (size_t i = 0; i < count; ++i) {
        words[i] = 0;
        for (int b = 0; b < 4; ++b)
            words[i] |= static_cast<uint32_t>(bytes[4 * i + b]) << (8 * b);
    }
    return true;
}

bool VertexNeighbourFile::read_bytes(uint8_t* bytes, size_t count)
{
    return count == 0 || std::fread(bytes, 1, count, file) == count;
}

// Reads through the line break, or up to the length limit or the end of the file, and takes off
// the last character. A blank line gives true with an empty string; only when no character is left
// is the result false.
bool VertexNeighbourFile::read_line(std::string& line)
{
    line.clear();
    while (line.size() < longest_line_read) {
        const int byte = std::fgetc(file);
        if (byte == EOF)
            break;
        line.push_back(static_cast<char>(byte));
        if (byte == '\n')
            break;
    }
    if (line.empty())
        return false;
    line.pop_back();
    return true;
}

bool VertexNeighbourFile::write_neighbour_vector(const VertexNeighbourVector& records, const DetectionParams& params,
                                                 int index, const std::string& name, std::ostream& console,
                                                 ContentDigest* digest, std::string* reason)
{
    const uint32_t record_count = static_cast<uint32_t>(records.size());
    if (record_count == 0) {
        if (reason != nullptr)
            *reason = "there is no record to write";
        return false;
    }
    const std::string path = file_name(params, index, name);
    console << "writing VertexNeighbourVector . . " << path << std::endl;
    WholeFile whole(path);
    ContentHasher hasher;
    whole_ = &whole;
    written_ = &hasher;
    // whole_ and written_ point at locals of this function. Declared after them, this guard is
    // destroyed first and clears both pointers on every return, so no member is left pointing at a
    // dead object.
    struct Release {
        VertexNeighbourFile& owner;
        ~Release()
        {
            owner.whole_ = nullptr;
            owner.written_ = nullptr;
        }
    } release{*this};

    std::string header;
    for (size_t line = 0; line < header_line_count; ++line) {
        header += header_lines[line];
        if (line == 2)
            header += std::to_string(record_count);
        header += '\n';
    }
    // The header goes through write_bytes like the records, so it is part of the digest.
    bool written = write_bytes(reinterpret_cast<const uint8_t*>(header.data()), header.size());

    const uint32_t scales = static_cast<uint32_t>(params.num_scales);
    std::vector<uint32_t> words;
    std::vector<uint8_t> bits(scales);
    for (const VertexNeighbour& record : records) {
        words.clear();
        for (int axis = 0; axis < 3; ++axis)
            words.push_back(float_bits(record.seed.point[axis]));
        for (int axis = 0; axis < 3; ++axis)
            words.push_back(float_bits(record.seed.normals[axis]));
        for (int channel = 0; channel < 3; ++channel)
            words.push_back(record.seed.color[channel]);
        // The scale count precedes the responses and, below, each bit array; the reader refuses a
        // record whose counts differ from its own.
        words.push_back(scales);
        // Exactly this many entries are written whatever the array holds: a shorter one is padded
        // with zeros, a longer one is cut, so the stored count stays true.
        for (uint32_t k = 0; k < scales; ++k)
            words.push_back(float_bits(k < record.ScaleMap.size() ? record.ScaleMap[k] : 0.0f));
        written = written && write_words(words.data(), words.size());

        for (const std::vector<bool>* array : {&record.is_local_maximum, &record.saliency_vector}) {
            // One byte per entry, since vector<bool> has no plain byte storage to write from.
            // Missing entries become 0.
            for (uint32_t k = 0; k < scales; ++k)
                bits[k] = k < array->size() && (*array)[k] ? 1 : 0;
            written = written && write_words(&scales, 1) && write_bytes(bits.data(), bits.size());
        }
        const uint32_t united = float_bits(record.United_scalevalue);
        // Same order as the last three property lines of the header, and the order in which the
        // reader takes them. With 5 scales a record occupies 40 + 20 + 2 * (4 + 5) + 4 + 3 = 85
        // bytes.
        const uint8_t flags[3] = {static_cast<uint8_t>(record.is_processed ? 1 : 0),
                                  static_cast<uint8_t>(record.is_singlepoint ? 1 : 0),
                                  static_cast<uint8_t>(record.is_salientvertex ? 1 : 0)};
        written = written && write_words(&united, 1) && write_bytes(flags, 3);
    }
    std::string failure;
    if (!whole.commit(failure)) {
        if (reason != nullptr)
            *reason = failure;
        return false;
    }
    // Handed out only after a successful commit, so on failure the caller's digest keeps its old
    // value.
    if (digest != nullptr)
        *digest = hasher.digest();
    console << "end writing " << std::endl;
    return true;
}

bool VertexNeighbourFile::read_neighbour_vector(VertexNeighbourVector& records, const DetectionParams& params,
                                                int index, const std::string& name, std::ostream& console,
                                                const ContentDigest* expected)
{
    const std::string path = file_name(params, index, name);
    file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    console << "reading VertexNeighbourVector . . " << path << std::endl;

    // Closes the file on each of the many early returns below.
    struct Closer {
        VertexNeighbourFile& owner;
        ~Closer() { owner.close(); }
    } closer{*this};
    if (expected != nullptr) {
        // Hashed through the handle the records are read from: another file put in its place
        // meanwhile cannot slip in.
        ContentHasher hasher;
        std::vector<char> buffer(size_t(1) << 16);
        for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;)
            hasher.add(buffer.data(), got);
        const ContentDigest found = hasher.digest();
        // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them
        // apart.
        if (std::ferror(file) || found.bytes != expected->bytes || found.hash != expected->hash)
            return false;
        // Hashing has consumed the file; without going back to the start the first header line
        // could not be read.
        std::rewind(file);
    }

    std::string line;
    if (!read_line(line) || line != header_lines[0])
        return false;
    if (!read_line(line) || line != header_lines[1])
        return false;
    uint32_t record_count = 0;
    if (!read_line(line) || !parse_record_count(line, record_count))
        return false;
    // Printed before the count is compared, so the console shows the number even when the file is
    // then refused.
    console << "Array size " << name << " [" << index << "] = " << record_count << std::endl;

    // The stages need exactly one record per vertex: a file for another vertex count is not ours.
    if (record_count != records.size())
        return false;
    for (size_t header_line = 3; header_line < header_line_count; ++header_line)
        if (!read_line(line) || line != header_lines[header_line])
            return false;

    // Records are read into working storage and take effect only once the whole file is read.
    const uint32_t scales = static_cast<uint32_t>(params.num_scales);
    VertexNeighbourVector read_records(records.size());
    // Three words each for point, normal and colour at 0, 3 and 6, then the scale count at 9.
    uint32_t seed_and_count[10];
    std::vector<uint32_t> words(scales);
    std::vector<uint8_t> bits(scales);
    for (uint32_t i = 0; i < record_count; ++i) {
        VertexNeighbour& record = read_records[i];
        if (!read_words(seed_and_count, 10) || seed_and_count[9] != scales)
            return false;
        for (int axis = 0; axis < 3; ++axis) {
            record.seed.point[axis] = bits_float(seed_and_count[axis]);
            record.seed.normals[axis] = bits_float(seed_and_count[3 + axis]);
            record.seed.color[axis] = seed_and_count[6 + axis];
        }
        if (!read_words(words.data(), scales))
            return false;
        record.ScaleMap.resize(scales);
        for (uint32_t k = 0; k < scales; ++k)
            record.ScaleMap[k] = bits_float(words[k]);

        for (std::vector<bool>* array : {&record.is_local_maximum, &record.saliency_vector}) {
            uint32_t entry_count = 0;
            // The count is checked before the bytes are read, because bits has room for exactly
            // scales entries.
            if (!read_words(&entry_count, 1) || entry_count != scales || !read_bytes(bits.data(), scales))
                return false;
            array->resize(scales);
            for (uint32_t k = 0; k < scales; ++k)
                (*array)[k] = bits[k] != 0;
        }
        uint32_t united = 0;
        uint8_t flags[3];
        if (!read_words(&united, 1) || !read_bytes(flags, 3))
            return false;
        record.United_scalevalue = bits_float(united);
        record.is_processed = flags[0] != 0;
        record.is_singlepoint = flags[1] != 0;
        record.is_salientvertex = flags[2] != 0;
        // This flag is not stored in the file. Without the copy the swap below would reset it to
        // false in the caller's records.
        record.is_boundary_inhibited = records[i].is_boundary_inhibited;
    }
    // Reached only when every record was read, so a false result leaves the caller's records as
    // they were.
    records.swap(read_records);
    return true;
}

}  // namespace moraquin
