#pragma once

#include <moraquin/detect.h>

#include <string>
#include <vector>

#include "common/DetectionParams.h"
#include "pipeline/detection.h"

namespace moraquin {

// The settings of `params` as Options (the values a detection held, and its worker count).
Options options_of(const DetectionParams& params);

// The seven values of `options` as a parameter vector, which gives the same settings again.
std::vector<double> parameter_values(const Options& options);

// Checks `options` as a parameter vector of seven values is checked and stores them in `params`;
// false with `error` for a value that cannot be stored or that cannot give a meaningful detection.
bool apply_options(const Options& options, DetectionParams& params, std::string& error);

// The outcome of a finished detection: every array, the measures, the settings and the notes.
Result result_of(const Detection& detection);

}  // namespace moraquin
