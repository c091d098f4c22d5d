// Calls the MEX entry point once, as MATLAB would, through the host-less layer, so that the
// Windows build of the module code can be run without MATLAB:
//
//     moraquin_mex_smoke DIRECTORY FILE [CSV]
//
// Prints the module's console text, then "salient vertices: N" and one line per salient vertex
// (index, saliency, x, y, z; most salient first), as the command line does. With CSV, also writes
// the command line's --csv table from outputs 1, 2, 3, 5 and 6. Exit status 1 when the call fails
// or the file cannot be written, 2 on a usage error.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "hostless/hostless_mex.h"

namespace {

// The command line's --csv table, row by row from the host matrices.
bool write_csv(const char* path, const std::vector<hostless::ArrayPtr>& outputs)
{
    const std::vector<double> points = hostless::values(outputs[0].get());
    const std::vector<double> normals = hostless::values(outputs[1].get());
    const std::vector<double> colours = hostless::values(outputs[2].get());
    const std::vector<double> saliency = hostless::values(outputs[4].get());
    const std::vector<double> flags = hostless::values(outputs[5].get());
    std::FILE* file = std::fopen(path, "w");
    if (!file)
        return false;
    std::fputs("vertex,x,y,z,nx,ny,nz,r,g,b,saliency,salient\n", file);
    for (size_t i = 0; i < saliency.size(); ++i)
        std::fprintf(file, "%zu,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%u,%u,%u,%.9g,%d\n", i, points[3 * i], points[3 * i + 1],
                     points[3 * i + 2], normals[3 * i], normals[3 * i + 1], normals[3 * i + 2],
                     static_cast<unsigned>(colours[3 * i]), static_cast<unsigned>(colours[3 * i + 1]),
                     static_cast<unsigned>(colours[3 * i + 2]), saliency[i], flags[i] != 0 ? 1 : 0);
    const bool failed = std::ferror(file) != 0;
    return std::fclose(file) == 0 && !failed;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: moraquin_mex_smoke DIRECTORY FILE [CSV]\n");
        return 2;
    }
    const hostless::ArrayPtr directory = hostless::text(argv[1]);
    const hostless::ArrayPtr file_name = hostless::text(argv[2]);
    const hostless::CallResult result = hostless::call(6, {directory.get(), file_name.get()});
    std::fputs(result.console.c_str(), stdout);
    if (result.failed) {
        std::fprintf(stderr, "mexFunction failed: %s\n", result.error.c_str());
        return 1;
    }

    const std::vector<double> points = hostless::values(result.outputs[0].get());
    const std::vector<double> saliency = hostless::values(result.outputs[4].get());
    const std::vector<double> flags = hostless::values(result.outputs[5].get());
    std::vector<size_t> salient;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i] != 0)
            salient.push_back(i);
    std::stable_sort(salient.begin(), salient.end(), [&](size_t a, size_t b) { return saliency[a] > saliency[b]; });
    std::printf("salient vertices: %zu\n", salient.size());
    for (const size_t vertex : salient)
        std::printf("%zu %.9g %.9g %.9g %.9g\n", vertex, saliency[vertex], points[3 * vertex], points[3 * vertex + 1],
                    points[3 * vertex + 2]);

    if (argc == 4 && !write_csv(argv[3], result.outputs)) {
        std::fprintf(stderr, "moraquin_mex_smoke: cannot write '%s'\n", argv[3]);
        return 1;
    }
    return 0;
}
