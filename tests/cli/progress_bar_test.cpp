#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/progress_bar.h"

using namespace moraquin;

TEST(ProgressBar, LineShowsCountRateAndTimeLeftWithinTheWidth)
{
    struct Case {
        size_t width;
        bool has_bar;
    };
    const Case cases[] = {{80, true}, {200, true}, {60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // 1500 of 3000 vertices in 1.5 s: 1000 per second, 1.5 s to go.
        const std::string line = format_progress_line(Stage::VertexRecords, 1500, 3000, 1.5, c.width);
        EXPECT_LE(line.size(), c.width);
        EXPECT_EQ(line.rfind("vertex records", 0), 0u) << line;
        EXPECT_NE(line.find("1500/3000  50%  1000 vertices/s  0:02 left"), std::string::npos) << line;
        EXPECT_EQ(line.find("[###") != std::string::npos, c.has_bar) << line;
    }
    EXPECT_EQ(format_progress_line(Stage::Inhibition, 1, 2, 1.0, 12), "");
    // Before any time has passed there is no rate to show.
    EXPECT_EQ(format_progress_line(Stage::Inhibition, 0, 2, 0.0, 30), "inhibition 0/2   0%");
}

TEST(ProgressBar, DetectorOutputPassesUnchangedAroundTheBar)
{
    const std::string save = "\0337";
    const std::string restore_and_erase = "\0338\033[K";
    std::ostringstream output;
    std::ostringstream terminal;
    // As std::cerr is to std::cout: every write to the terminal flushes the output first.
    terminal.tie(&output);
    {
        ProgressBar bar(terminal, true);
        BarAwareOutput guard(output, bar);
        output << "Inibition..." << std::flush;
        bar.update(Stage::Inhibition, 100, 400);
        const std::string first = terminal.str();
        // Drawn after the open line's text, with the cursor saved where the text ends.
        EXPECT_EQ(first.rfind(save + " inhibition ", 0), 0u) << first;
        bar.update(Stage::Inhibition, 200, 400);
        const std::string second = terminal.str().substr(first.size());
        EXPECT_EQ(second.rfind(restore_and_erase + " inhibition ", 0), 0u) << second;

        // Output erases the bar first; the flush at the end of the line draws it again at the
        // start of the next line.
        const size_t before_output = terminal.str().size();
        output << "  time elapsed : 1 sec" << std::endl;
        const std::string around = terminal.str().substr(before_output);
        EXPECT_EQ(around.rfind(restore_and_erase + save + "inhibition ", 0), 0u) << around;

        bar.update(Stage::Inhibition, 400, 400);
        EXPECT_EQ(terminal.str().substr(terminal.str().size() - restore_and_erase.size()), restore_and_erase);
        // A finished stage is not drawn again.
        const size_t finished = terminal.str().size();
        output << "Union...." << std::flush;
        EXPECT_EQ(terminal.str().size(), finished);
    }
    EXPECT_EQ(output.str(), "Inibition...  time elapsed : 1 sec\nUnion....");
}

TEST(ProgressBar, BarOnItsOwnTerminalRedrawsItsLineAndEndsErased)
{
    std::ostringstream terminal;
    {
        ProgressBar bar(terminal, false);
        bar.update(Stage::VertexRecords, 500, 1000);
        EXPECT_EQ(terminal.str().rfind("\rvertex records", 0), 0u);
        bar.update(Stage::VertexRecords, 1000, 1000);
        EXPECT_EQ(terminal.str().substr(terminal.str().size() - 4), "\r\033[K");
        bar.update(Stage::Inhibition, 10, 100);
    }
    // The destructor erases a bar still shown.
    EXPECT_EQ(terminal.str().substr(terminal.str().size() - 4), "\r\033[K");
}
