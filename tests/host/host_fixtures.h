#pragma once

// Helpers of the MEX entry tests: calls through the host-less layer and the reference results
// of the sample runs.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run_fixtures.h"
#include "hostless/hostless_mex.h"

namespace moraquin {

namespace host_fixtures {

// Inputs owned together, passed to hostless::call as plain pointers.
struct Inputs {
    std::vector<hostless::ArrayPtr> arrays;
    std::vector<const mxArray*> pointers() const
    {
        std::vector<const mxArray*> result;
        for (const auto& array : arrays)
            result.push_back(array.get());
        return result;
    }
};

template <typename... Arrays>
Inputs inputs(Arrays... arrays)
{
    Inputs result;
    (result.arrays.push_back(std::move(arrays)), ...);
    return result;
}

inline hostless::CallResult call(const Inputs& in, int outputs = 6)
{
    return hostless::call(outputs, in.pointers());
}

// One row of results.csv: vertex, x, y, z, nx, ny, nz, r, g, b, saliency, salient. The floats
// are written with nine digits, enough to read each back as the same single-precision value.
using ResultRow = std::array<double, 12>;

inline std::vector<ResultRow> read_results(const std::string& run)
{
    std::ifstream in(fixtures::test_data_path("expected/" + run + "/results.csv"));
    std::vector<ResultRow> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        ResultRow row{};
        std::istringstream fields(line);
        std::string field;
        for (size_t k = 0; k < row.size() && std::getline(fields, field, ','); ++k)
            row[k] = static_cast<double>(std::strtof(field.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

// Output 4 of the run, column by column (faces.txt holds one face a line).
inline std::vector<double> read_faces(const std::string& run)
{
    std::ifstream in(fixtures::test_data_path("expected/" + run + "/faces.txt"));
    std::vector<double> values;
    for (double index; in >> index;)
        values.push_back(index);
    return values;
}

using fixtures::lines_of;

// Console lines with the mesh path and the timings shown as in console.txt.
inline std::vector<std::string> masked_console(const std::string& console, const std::string& path)
{
    return lines_of(run_fixtures::mask_console(console, path));
}

inline std::vector<std::string> reference_console(const std::string& run)
{
    return lines_of(fixtures::read_file(fixtures::test_data_path("expected/" + run + "/console.txt")));
}

}  // namespace host_fixtures

}  // namespace moraquin
