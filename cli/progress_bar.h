#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>

#include "pipeline/detection_driver.h"

namespace moraquin {

// One line of the progress display: stage name, bar, count, percentage, vertices per second and
// time left, fitted into `width` columns (the bar shrinks first). Empty when nothing fits.
std::string format_progress_line(Stage stage, size_t done, size_t total, double seconds, size_t width);

// A progress bar on a terminal for the long stages of the detector. When the detector's own
// messages go to the same terminal, the bar is drawn after the text of the current output line
// and erased before more output arrives, so the messages read as they would without it.
class ProgressBar {
public:
    // `shares_terminal`: standard output is the terminal that `terminal` draws on.
    ProgressBar(std::ostream& terminal, bool shares_terminal);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The mesh's progress callback. A stage ends with done == total; the bar is erased then.
    void update(Stage stage, size_t done, size_t total);
    // Erases the bar if it is shown; redraw() shows it again while its stage runs.
    void erase();
    void redraw();
    // Tells the bar how many columns of the current output line are taken (0 after a newline).
    void set_output_column(size_t column) { output_column_ = column; }

private:
    using Clock = std::chrono::steady_clock;
    void draw();

    std::ostream& terminal_;
    bool shares_terminal_;
    bool shown_ = false;
    bool writing_ = false;
    // A stage is under way: the last report is below its total.
    bool active_ = false;
    Stage stage_ = Stage::VertexRecords;
    size_t done_ = 0;
    size_t total_ = 0;
    size_t output_column_ = 0;
    // A stage is timed from the end of the previous one: its first report comes only after its
    // first block of vertices.
    Clock::time_point stage_start_;
};

// Stands in for std::cout's buffer while a ProgressBar shares its terminal: erases the bar
// before any output passes, passes the output on at once, and draws the bar again when the
// output is flushed (every message line ends so), after the text of an open line.
class BarAwareOutput : public std::streambuf {
public:
    BarAwareOutput(std::ostream& stream, ProgressBar& bar);
    ~BarAwareOutput() override;
    BarAwareOutput(const BarAwareOutput&) = delete;
    BarAwareOutput& operator=(const BarAwareOutput&) = delete;

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void track(const char* text, std::streamsize count);

    std::ostream& stream_;
    std::streambuf* target_;
    ProgressBar& bar_;
    size_t column_ = 0;
};

// Columns of the terminal behind file descriptor `fd`, or 80 when it does not say.
size_t terminal_columns(int fd);

}  // namespace moraquin
