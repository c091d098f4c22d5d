/*
 * Shows progress as one terminal line that is redrawn in place, and keeps it apart from other
 * output on the same terminal. ProgressBar::update stores each report and draws or erases the
 * line. BarAwareOutput replaces a stream's buffer: it erases the bar before text passes, counts
 * the columns the text takes, and has the bar redrawn on a flush. The writing_ flag stops a flush
 * caused by the bar's own drawing from starting another draw.
 */
#include "cli/progress_bar.h"

#include <cmath>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace moraquin {

namespace {

// DEC save and restore cursor, and erase to the end of the line.
const char* const save_cursor = "\0337";
const char* const restore_cursor = "\0338";
const char* const erase_line_end = "\033[K";

// Below the smallest size the bar is left out and the figures stay; above the largest, extra
// columns stay unused.
constexpr size_t smallest_bar = 10;
constexpr size_t largest_bar = 40;

const char* stage_name(Stage stage)
{
    return stage == Stage::VertexRecords ? "vertex records" : "inhibition";
}

std::string format_duration(double seconds)
{
    // Rounding comes before the split into units, so 59.7 seconds gives "1:00" and not "0:60";
    // 3725 gives "1:02:05".
    const long total = static_cast<long>(std::lround(seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

// `done` must not exceed `total`, since the remaining count is an unsigned difference; update()
// draws only below the total.
std::string format_progress_line(Stage stage, size_t done, size_t total, double seconds, size_t width)
{
    // An empty stage counts as complete, which avoids dividing by zero. The percentage is cut, not
    // rounded: 999 of 1000 shows 99%.
    const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    char counts[96];
    std::snprintf(counts, sizeof counts, " %zu/%zu %3d%%", done, total, static_cast<int>(fraction * 100.0));
    std::string details = counts;
    // No rate exists until some time and some vertices have passed. For 500 of 2000 after 5
    // seconds the rate is 100, and the other 1500 need "0:15".
    if (seconds > 0.0 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        char speed[64];
        std::snprintf(speed, sizeof speed, "  %.0f vertices/s", rate);
        details += speed;
        details += "  " + format_duration(static_cast<double>(total - done) / rate) + " left";
    }

    const std::string name = stage_name(stage);
    if (name.size() + details.size() > width)
        return "";
    // Name, blank, brackets around the bar, then the details.
    const size_t room = width - name.size() - details.size();
    // The 3 is the blank and two brackets. For "inhibition" (10) with details of 41 columns, a
    // width of 79 leaves 28, hence a bar of 25; a width of 63 leaves 12, so the bar is dropped.
    if (room < smallest_bar + 3)
        return name + details;
    const size_t bar = std::min(largest_bar, room - 3);
    const size_t filled = static_cast<size_t>(fraction * static_cast<double>(bar));
    return name + " [" + std::string(filled, '#') + std::string(bar - filled, '.') + "]" + details;
}

size_t terminal_columns(int fd)
{
    winsize size{};
    // A terminal whose size was never set can answer with zero columns, hence the second test.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

ProgressBar::ProgressBar(std::ostream& terminal, bool shares_terminal)
    : terminal_(terminal), shares_terminal_(shares_terminal), stage_start_(Clock::now())
{
}

ProgressBar::~ProgressBar()
{
    erase();
}

void ProgressBar::update(Stage stage, size_t done, size_t total)
{
    stage_ = stage;
    done_ = done;
    total_ = total;
    if (done >= total) {
        active_ = false;
        erase();
        // The next stage's clock starts here, so the rate excludes the finished stage.
        stage_start_ = Clock::now();
        return;
    }
    active_ = true;
    draw();
}

void ProgressBar::redraw()
{
    // Called on each flush: it draws only if a stage is running, output has erased the bar, and no
    // draw or erase is in progress.
    if (active_ && !shown_ && !writing_)
        draw();
}

void ProgressBar::draw()
{
    const double seconds = std::chrono::duration<double>(Clock::now() - stage_start_).count();
    // One column is kept free so that the terminal does not wrap the line.
    const size_t columns = terminal_columns(STDERR_FILENO);
    // The text already on the line plus one separating blank. With 80 columns and 30 taken, the
    // bar gets 80 - 31 - 1 = 48.
    const size_t taken = shares_terminal_ ? output_column_ + 1 : 0;
    // std::cerr flushes std::cout, which is tied to it, before every write: the flush must not
    // come back here.
    writing_ = true;
    const std::string line =
        taken + 1 < columns ? format_progress_line(stage_, done_, total_, seconds, columns - taken - 1) : std::string();
    if (shares_terminal_) {
        // The first draw saves the position where the text ends; later draws return to it. Output
        // must therefore erase the bar before it moves the cursor.
        terminal_ << (shown_ ? restore_cursor : save_cursor);
        if (shown_)
            terminal_ << erase_line_end;
        // Apart from the text already on the line.
        terminal_ << (output_column_ > 0 ? " " : "") << line;
    } else {
        // Overwrites from the first column and clears just the tail of a longer earlier line.
        terminal_ << '\r' << line << erase_line_end;
    }
    terminal_.flush();
    shown_ = true;
    writing_ = false;
}

void ProgressBar::erase()
{
    if (!shown_ || writing_)
        return;
    writing_ = true;
    // Returns the cursor to the end of the message text, so the next output continues there.
    if (shares_terminal_)
        terminal_ << restore_cursor << erase_line_end;
    else
        terminal_ << '\r' << erase_line_end;
    terminal_.flush();
    shown_ = false;
    writing_ = false;
}

// The bar and the stream's former buffer must outlive this object, which uses both until its
// destructor puts the buffer back.
BarAwareOutput::BarAwareOutput(std::ostream& stream, ProgressBar& bar)
    : stream_(stream), target_(stream.rdbuf()), bar_(bar)
{
    stream_.rdbuf(this);
}

BarAwareOutput::~BarAwareOutput()
{
    stream_.rdbuf(target_);
}

void BarAwareOutput::track(const char* text, std::streamsize count)
{
    for (std::streamsize i = 0; i < count; ++i)
        column_ = text[i] == '\n' || text[i] == '\r' ? 0 : column_ + 1;
    bar_.set_output_column(column_);
}

// No put area is ever set up, so each single character arrives here. End-of-file carries no
// character and is answered with success.
BarAwareOutput::int_type BarAwareOutput::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return traits_type::not_eof(character);
    bar_.erase();
    const char text = traits_type::to_char_type(character);
    track(&text, 1);
    const int_type written = target_->sputc(text);
    target_->pubsync();
    return written;
}

std::streamsize BarAwareOutput::xsputn(const char* text, std::streamsize count)
{
    bar_.erase();
    // The column is updated before the write, so a redraw already places the bar after this text.
    track(text, count);
    const std::streamsize written = target_->sputn(text, count);
    target_->pubsync();
    return written;
}

int BarAwareOutput::sync()
{
    // The text must reach the terminal first, because redraw() saves the cursor position that the
    // text leaves.
    const int result = target_->pubsync();
    bar_.redraw();
    return result;
}

}  // namespace moraquin
