#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "common/whole_file.h"
#include "neighbourhood/VertexNeighbour.h"
#include "neighbourhood/cache_key.h"

namespace moraquin {

class DetectionParams;

// Reads and writes a whole VertexNeighbourVector as a ".vnb" cache file: a 14-line text header,
// then one little-endian binary record per vertex. The file is named
// <cache_prefix><name>_<index>.vnb.
class VertexNeighbourFile {
public:
    VertexNeighbourFile() = default;
    ~VertexNeighbourFile();
    VertexNeighbourFile(const VertexNeighbourFile&) = delete;
    VertexNeighbourFile& operator=(const VertexNeighbourFile&) = delete;

    // Writes every record, its messages on `console`, whole or not at all (a file already there
    // is replaced only once the new one is complete); false, leaving what was there, for an empty
    // vector or a file that cannot be written, with the reason in `reason` when it is given. The
    // size and hash of the bytes written go to `digest` when it is given.
    bool write_neighbour_vector(const VertexNeighbourVector& records, const DetectionParams& params, int index,
                                const std::string& name, std::ostream& console, ContentDigest* digest = nullptr,
                                std::string* reason = nullptr);

    // Replaces the records with those of the file, only when the whole file is accepted: its
    // header, a record count equal to records.size(), S entries in every array and every record
    // complete. Otherwise returns false and leaves the records as they were. Its messages go to
    // `console`. With `expected`, a file whose bytes are not those is refused before it is read:
    // the records read are always those of the bytes checked.
    bool read_neighbour_vector(VertexNeighbourVector& records, const DetectionParams& params, int index,
                               const std::string& name, std::ostream& console,
                               const ContentDigest* expected = nullptr);

    static std::string file_name(const DetectionParams& params, int index, const std::string& name);

private:
    void close();
    bool write_words(const uint32_t* words, size_t count);
    bool write_bytes(const uint8_t* bytes, size_t count);
    bool read_words(uint32_t* words, size_t count);
    bool read_bytes(uint8_t* bytes, size_t count);
    // Reads up to and including the next line feed, at most 253 bytes, and drops the last byte
    // read; false when nothing is left to read.
    bool read_line(std::string& line);

    std::FILE* file = nullptr;
    // While writing: the file being written and the hash of what went to it.
    WholeFile* whole_ = nullptr;
    ContentHasher* written_ = nullptr;
};

}  // namespace moraquin
