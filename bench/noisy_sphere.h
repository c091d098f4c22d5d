#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace moraquin {

// A unit icosahedron subdivided `levels` times (10 * 4^levels + 2 vertices), every vertex
// pushed out or in along its radius by up to `noise` times the sphere's radius. The noise is
// seeded, so a level always gives the same mesh.
struct NoisySphere {
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<int32_t, 3>> triangles;
};

// The unit-sphere points moved along their radius by up to `noise` of it, seeded.
template <class Points, class Triangles>
NoisySphere with_noise(const Points& points, Triangles triangles, float noise, unsigned seed)
{
    NoisySphere sphere;
    std::mt19937 generator(seed);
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

    return with_noise(points, std::move(triangles), noise, 20240601u + static_cast<unsigned>(levels));
}

// A geodesic sphere of frequency `frequency`: every edge of a unit icosahedron cut into that many
// parts and every face into frequency^2 triangles (10 * frequency^2 + 2 vertices, numbered face
// by face), every point pushed onto the unit sphere and then out or in along its radius by up to
// `noise` times the radius, seeded. Frequency 317 gives 1 004 892 vertices.
inline NoisySphere make_noisy_geodesic_sphere(int frequency, float noise = 0.01f)
{
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const std::array<std::array<double, 3>, 12> corners = {{{-1, t, 0},
                                                            {1, t, 0},
                                                            {-1, -t, 0},
                                                            {1, -t, 0},
                                                            {0, -1, t},
                                                            {0, 1, t},
                                                            {0, -1, -t},
                                                            {0, 1, -t},
                                                            {t, 0, -1},
                                                            {t, 0, 1},
                                                            {-t, 0, -1},
                                                            {-t, 0, 1}}};
    const std::array<std::array<int32_t, 3>, 20> faces = {{{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                                           {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                                           {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                                           {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}}};
    const int64_t n = frequency;
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<int32_t, 3>> triangles;
    // A grid point a * P + b * Q + c * R (a + b + c = n) of a face with corners P, Q, R is the
    // same point in every face that shares its edge or corner: keyed by the corners it has a
    // weight at, in the order of their indices, with those weights.
    std::unordered_map<uint64_t, int32_t> index_of;
    auto point_index = [&](const std::array<int32_t, 3>& face, int64_t a, int64_t b) {
        std::array<std::pair<int32_t, int64_t>, 3> terms = {{{face[0], a}, {face[1], b}, {face[2], n - a - b}}};
        std::sort(terms.begin(), terms.end());
        uint64_t key = 0;
        for (const auto& term : terms)
            if (term.second != 0)
                key = (key << 21) | (static_cast<uint64_t>(term.first) << 16) | static_cast<uint64_t>(term.second);
        const auto found = index_of.find(key);
        if (found != index_of.end())
            return found->second;
        std::array<double, 3> p{};
        for (const auto& term : terms)
            for (int axis = 0; axis < 3; ++axis)
                p[axis] += static_cast<double>(term.second) * corners[static_cast<size_t>(term.first)][axis];
        const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        points.push_back({p[0] / length, p[1] / length, p[2] / length});
        const int32_t index = static_cast<int32_t>(points.size()) - 1;
        index_of.emplace(key, index);
        return index;
    };
    index_of.reserve(static_cast<size_t>(10 * n * n + 2));
    for (const auto& face : faces) {
        // Row a runs from corner P (a = n) to the edge QR (a = 0); b counts towards Q. The
        // triangles keep the face's orientation.
        for (int64_t a = n; a > 0; --a)
            for (int64_t b = 0; b <= n - a; ++b) {
                const int32_t top = point_index(face, a, b);
                const int32_t towards_q = point_index(face, a - 1, b + 1);
                triangles.push_back({top, towards_q, point_index(face, a - 1, b)});
                if (b < n - a)
                    triangles.push_back({top, point_index(face, a, b + 1), towards_q});
            }
    }

    return with_noise(points, std::move(triangles), noise, 20240601u + static_cast<unsigned>(frequency));
}

}  // namespace moraquin
