#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace moraquin {

// The shortest decimal text that reads back as the same float, for messages and pages: 0.07,
// not 0.0700000003.
inline std::string shortest_text(float value)
{
    char text[32];
    for (int digits = 6; digits < 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            return text;
    }
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

}  // namespace moraquin
