// Prints the salient vertices of a mesh file as the command line prints them: their number, then
// one line per vertex in selection order with its index, saliency and position.
//
//     salient_vertices MESH [MAX_SALIENT]

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <moraquin/detect.h>

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: salient_vertices MESH [MAX_SALIENT]\n");
        return 2;
    }
    moraquin::Options options;
    if (argc == 3)
        options.max_salient = std::atoi(argv[2]);
    try {
        const moraquin::Result result = moraquin::detect(argv[1], options);
        std::printf("salient vertices: %zu\n", result.salient_order.size());
        for (const int32_t vertex : result.salient_order) {
            const float* point = &result.points[3 * static_cast<size_t>(vertex)];
            std::printf("%d %.9g %.9g %.9g %.9g\n", vertex, static_cast<double>(result.saliency[vertex]),
                        static_cast<double>(point[0]), static_cast<double>(point[1]), static_cast<double>(point[2]));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "salient_vertices: %s\n", error.what());
        return 1;
    }
    return 0;
}
