/*
 * Parses the command line, then either prints what the parser left and returns its exit code, or
 * passes the options to run_detection.
 */
#include <iostream>

#include "cli/command_line.h"
#include "cli/detection_run.h"

using namespace moraquin;

int main(int argc, char* argv[])
{
    CommandLineOptions options;
    const ParseOutcome outcome = parse_command_line(argc, argv, options);
    if (!outcome.run) {
        std::cout << outcome.output;
        if (!outcome.error.empty())
            std::cerr << outcome.error << std::endl;
        return outcome.exit_code;
    }
    return run_detection(options);
}
