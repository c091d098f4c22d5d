#pragma once

#include <ostream>

#include "common/DetectionParams.h"
#include "neighbourhood/VertexNeighbour.h"

namespace moraquin {

// Adds every active record's responses, scale by scale, to its United_scalevalue; every other
// record's becomes 0. Prints "Union...." and the count of positive values on `console`; returns
// that count.
int unite_scales(const DetectionParams& params, VertexNeighbourVector& records, std::ostream& console);

}  // namespace moraquin
