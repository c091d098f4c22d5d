#include "selection/union_of_scales.h"

#include <cstdint>

namespace moraquin {

int unite_scales(const DetectionParams& params, VertexNeighbourVector& records, std::ostream& console)
{
    console << "Union....";
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    int counter = 0;
    for (VertexNeighbour& record : records) {
        if (is_active(record)) {
            for (size_t k = 0; k < scales; ++k)
                record.United_scalevalue += record.ScaleMap[k];
            if (record.United_scalevalue > 0)
                ++counter;
        } else {
            record.United_scalevalue = 0.0f;
        }
    }
    console << "number of points with saliency >0 : " << counter << std::endl;
    return counter;
}

}  // namespace moraquin
