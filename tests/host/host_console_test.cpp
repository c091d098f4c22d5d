#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>
#include <string>

#include "fixtures.h"
#include "host/host_console.h"

namespace {

std::string received;

void collect(const char* text)
{
    received += text;
}

// A host whose console itself ends in std::cout, as Octave's does.
void print_through_cout(const char* text)
{
    received += text;
    std::cout << "[host]" << text << std::flush;
}

}  // namespace

TEST(HostConsole, CoutAndCerrReachTheHostInOrderAndUnchanged)
{
    received.clear();
    fixtures::CaptureConsole previous;
    {
        ScopedConsoleRedirect redirect(collect);
        std::cout << "Inibition...";
        std::cerr << "Error loading mesh from file a//b.off" << std::endl;
        std::cout << "  time elapsed : " << 0.5f << " sec" << std::endl;
        std::cout << "left without an end of line";
    }
    EXPECT_EQ(received,
              "Inibition...Error loading mesh from file a//b.off\n  time elapsed : 0.5 sec\n"
              "left without an end of line");
    EXPECT_EQ(previous.out(), "");
    EXPECT_EQ(previous.err(), "");
}

TEST(HostConsole, HostPrintingThroughCoutIsPassedOnInsteadOfLoopingBack)
{
    received.clear();
    fixtures::CaptureConsole previous;
    {
        ScopedConsoleRedirect redirect(print_through_cout);
        std::cout << "Suppression.." << std::endl;
        std::cout << "Non maximum suppression....." << std::endl;
    }
    EXPECT_EQ(received, "Suppression..\nNon maximum suppression.....\n");
    EXPECT_EQ(previous.out(), "[host]Suppression..\n[host]Non maximum suppression.....\n");
}

TEST(HostConsole, StreamsGetTheirBuffersBackWhenTheCallThrows)
{
    received.clear();
    fixtures::CaptureConsole previous;
    std::streambuf* const out = std::cout.rdbuf();
    std::streambuf* const err = std::cerr.rdbuf();
    try {
        ScopedConsoleRedirect redirect(collect);
        std::cout << "before the failure";
        throw std::runtime_error("stage failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(std::cout.rdbuf(), out);
    EXPECT_EQ(std::cerr.rdbuf(), err);
    EXPECT_EQ(received, "before the failure");
    std::cout << "after";
    EXPECT_EQ(previous.out(), "after");
}
