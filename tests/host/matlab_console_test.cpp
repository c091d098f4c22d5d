#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "host_fixtures.h"
#include "hostless/hostless_mex.h"

using namespace moraquin;

// The entry point as a MATLAB build compiles it: MATLAB shows what a module prints only when it
// gets to draw, so every console line is followed by a request to draw before the next one.

using host_fixtures::inputs;
using hostless::text;

namespace {

// Every line end of `console` has a drawnow after it and before the next line end.
void expect_drawn_after_every_line(const hostless::CallResult& result)
{
    std::vector<size_t> line_ends;
    for (size_t i = 0; i < result.console.size(); ++i)
        if (result.console[i] == '\n')
            line_ends.push_back(i + 1);
    ASSERT_FALSE(line_ends.empty());
    for (const auto& evaluation : result.evaluations)
        EXPECT_EQ(evaluation.command, "drawnow;");
    size_t next = 0;
    for (size_t k = 0; k < line_ends.size(); ++k) {
        const size_t limit = k + 1 < line_ends.size() ? line_ends[k + 1] : result.console.size();
        while (next < result.evaluations.size() && result.evaluations[next].console_length < line_ends[k])
            ++next;
        ASSERT_LT(next, result.evaluations.size()) << "no drawnow after line " << k + 1;
        EXPECT_LE(result.evaluations[next].console_length, limit) << "line " << k + 1 << " is not drawn in time";
    }
}

}  // namespace

TEST(MatlabConsole, EveryLineIsDrawnBeforeTheNextOne)
{
    struct Case {
        const char* what;
        const char* mesh;
        bool fails;
    };
    const Case cases[] = {{"whole run", "spot.obj", false}, {"unreadable mesh", "no-such-mesh.off", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::ScopedTempDir directory;
        const auto in = inputs(text(MORAQUIN_SAMPLES_DIR), text(c.mesh));
        const hostless::CallResult result = host_fixtures::call(in);
        EXPECT_EQ(result.failed, c.fails) << result.error;
        expect_drawn_after_every_line(result);
    }
}
