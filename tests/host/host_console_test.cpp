/*
 * Checks the stream that passes console text on to a host callback. The callback is a plain
 * function pointer or a lambda without captures, so the first test gathers the text in the
 * file-wide string received.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>
#include <string>

#include "fixtures.h"
#include "host/host_console.h"

using namespace moraquin;

namespace {

std::string received;

void collect(const char* text)
{
    received += text;
}

}  // namespace

TEST(HostConsole, TextReachesTheHostInOrderAndUnchanged)
{
    // The string outlives a test run, so text from an earlier repetition has to go first.
    received.clear();
    fixtures::CaptureConsole previous;
    {
        // The inner block ends the console's life before the last comparison: the final piece is
        // never flushed by hand and has to arrive on destruction.
        HostConsole console(collect);
        console << "Inibition..." << std::flush;
        EXPECT_EQ(received, "Inibition...");
        console << "  time elapsed : " << 0.5f << " sec" << std::endl;
        console << "left without an end of line";
    }
    EXPECT_EQ(received, "Inibition...  time elapsed : 0.5 sec\nleft without an end of line");
    // The process's own streams are never touched.
    EXPECT_EQ(previous.out(), "");
    EXPECT_EQ(previous.err(), "");
}

TEST(HostConsole, AFailingHostConsoleLosesTheTextButNotTheCall)
{
    HostConsole console([](const char*) { throw std::runtime_error("the host console is gone"); });
    console << "Suppression.." << std::endl;
    // The throw happens while std::endl flushes. It must neither escape nor leave the stream in a
    // failed state, or later output would be dropped.
    EXPECT_TRUE(console.good());
}
