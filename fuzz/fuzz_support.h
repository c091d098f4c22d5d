#pragma once

// Shared by the fuzz targets: a scratch working directory for the files a run writes, a console
// that swallows the detector's progress text, and the bytes-to-file step.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>

#include "common/DetectionParams.h"
#include "common/null_stream.h"
#include "pipeline/parameter_vector.h"

namespace moraquin {

namespace fuzz {

// Makes a fresh directory under the temporary directory the working directory of the process,
// so that the boundary file and the cache file of every run land there; removed at exit.
inline void enter_scratch_directory()
{
    static std::filesystem::path scratch;
    std::string pattern = (std::filesystem::temp_directory_path() / "moraquin-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch = pattern;
    std::filesystem::current_path(scratch);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
}

inline void write_bytes(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
}

// The settings of a two-input call, one worker thread.
inline void set_up_default_run(DetectionParams& params)
{
    params.set_output_prefix("");
    params.set_cache_prefix("");
    apply_default_parameters(params);
    params.threads = 1;
}

}  // namespace fuzz

}  // namespace moraquin
