#include <iostream>

#include "mesh/MyMesh.h"

void MyMesh::unite_scales(const DetectionParams& params)
{
    std::cout << "Union....";
    const size_t scales = static_cast<uint32_t>(params.num_scales);
    int counter = 0;
    for (VertexNeighbour& record : vnv) {
        if (record.is_processed && !record.is_singlepoint) {
            for (size_t k = 0; k < scales; ++k)
                record.United_scalevalue += record.ScaleMap[k];
            if (record.United_scalevalue > 0)
                ++counter;
        } else {
            record.United_scalevalue = 0.0f;
        }
    }
    std::cout << "number of points with saliency >0 : " << counter << std::endl;
}
