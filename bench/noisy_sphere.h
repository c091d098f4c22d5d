#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

// A unit icosahedron subdivided `levels` times (10 * 4^levels + 2 vertices), every vertex
// pushed out or in along its radius by up to `noise` times the sphere's radius. The noise is
// seeded, so a level always gives the same mesh.
struct NoisySphere {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int32_t, 3>> triangles;
};

inline NoisySphere make_noisy_sphere(int levels, float noise = 0.01f)
{
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<std::array<double, 3>> points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                                 {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                                 {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int32_t, 3>> triangles = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                                     {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                                     {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                                     {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    auto project = [](std::array<double, 3> p) {
        const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        return std::array<double, 3>{p[0] / length, p[1] / length, p[2] / length};
    };
    for (auto& p : points)
        p = project(p);

    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<int32_t, int32_t>, int32_t> midpoints;
        auto midpoint = [&](int32_t a, int32_t b) {
            const auto key = std::minmax(a, b);
            const auto found = midpoints.find(key);
            if (found != midpoints.end())
                return found->second;
            const auto& pa = points[a];
            const auto& pb = points[b];
            points.push_back(project({pa[0] + pb[0], pa[1] + pb[1], pa[2] + pb[2]}));
            const int32_t index = static_cast<int32_t>(points.size()) - 1;
            midpoints.emplace(key, index);
            return index;
        };
        std::vector<std::array<int32_t, 3>> finer;
        finer.reserve(4 * triangles.size());
        for (const auto& tri : triangles) {
            const int32_t ab = midpoint(tri[0], tri[1]);
            const int32_t bc = midpoint(tri[1], tri[2]);
            const int32_t ca = midpoint(tri[2], tri[0]);
            finer.push_back({tri[0], ab, ca});
            finer.push_back({tri[1], bc, ab});
            finer.push_back({tri[2], ca, bc});
            finer.push_back({ab, bc, ca});
        }
        triangles = std::move(finer);
    }

    NoisySphere sphere;
    std::mt19937 generator(20240601u + static_cast<unsigned>(levels));
    std::uniform_real_distribution<double> offset(-1.0, 1.0);
    sphere.points.reserve(points.size());
    for (const auto& p : points) {
        const double scale = 1.0 + noise * offset(generator);
        sphere.points.push_back(
            {static_cast<float>(p[0] * scale), static_cast<float>(p[1] * scale), static_cast<float>(p[2] * scale)});
    }
    sphere.triangles = std::move(triangles);
    return sphere;
}
