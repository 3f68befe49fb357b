/*
 * Keeps one status line up to date on the error stream while a run counts its finished blocks. If
 * the streams call for it, the constructor draws the line at zero, grid_done counts a block and
 * redraws once the interval has passed or the last block is in, and finish writes the closing
 * line. Each drawing goes through show, which has progress_text word the numbers and fitted_to cut
 * them to the terminal. The destructor ends a line that is still open.
 */
#include "run/progress_line.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

// Often enough to look alive, seldom enough to cost nothing next to a grid.
constexpr std::chrono::milliseconds least_interval{250};

}  // namespace

std::string progress_bytes(std::uint64_t bytes) {
  static constexpr const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1000) return std::to_string(bytes).append(" bytes");
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // The limit is 999.5, not 1000, because larger values would round to four digits: 999600 bytes
  // are 999.6 kB, which become "1.00 MB" instead of "1000 kB".
  while (value >= 999.5 && unit + 1 < std::size(units)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  // The limits sit where rounding would add a digit: 9.996 with two decimals would print "10.00",
  // so it gets one and prints "10.0".
  const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
  std::snprintf(text, sizeof text, "%.*f %s", decimals, value, units[unit]);
  return text;
}

std::string progress_duration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

std::string progress_text(std::int64_t done, std::int64_t blocks, const char* unit,
                          std::uint64_t bytes, std::chrono::milliseconds elapsed, bool closing) {
  // No blocks counts as 100% and avoids dividing by zero. The division cuts off, so 199 of 200 is
  // still 99%.
  const std::int64_t percent = blocks > 0 ? done * 100 / blocks : 100;
  const std::int64_t seconds = elapsed.count() / 1000;
  std::string text = "rangeasc: ";
  text.append(std::to_string(done)).append(" of ").append(std::to_string(blocks));
  text.append(" ").append(unit).append(" (").append(std::to_string(percent)).append("%)");
  if (bytes > 0) text.append(", ").append(progress_bytes(bytes)).append(" written");
  if (closing) return text.append(" in ").append(progress_duration(seconds));
  text.append(", ").append(progress_duration(seconds)).append(" elapsed, ");
  // Before a block and a second, the rate says nothing yet.
  if (done == 0 || elapsed < std::chrono::seconds{1}) return text.append("estimating");
  // The blocks are alike, so the rest takes what the done ones took each.
  const double left = static_cast<double>(elapsed.count()) / 1000 *
                      static_cast<double>(blocks - done) / static_cast<double>(done);
  // For 3 of 10 blocks after 6 seconds, left is 6 * 7 / 3 = 14, shown as "0:14 left"; the 0.5
  // rounds to the nearest second.
  return text.append(progress_duration(static_cast<std::int64_t>(left + 0.5))).append(" left");
}

std::string fitted_to(std::string text, std::optional<std::size_t> columns) {
  // With an unknown width, or one of 0 or 1 columns, the text stays uncut.
  if (columns && *columns > 1 && text.size() > *columns - 1) text.resize(*columns - 1);
  return text;
}

progress_line::progress_line(std::int64_t blocks, const char* unit,
                             std::function<std::uint64_t(std::int64_t done)> bytes_written)
    : shown_(platform::is_terminal(platform::standard_stream::error) &&
             !platform::is_terminal(platform::standard_stream::output)),
      blocks_(blocks),
      unit_(unit),
      bytes_written_(std::move(bytes_written)),
      started_(clock::now()),
      last_shown_(started_) {
  if (shown_) show(false);
}

progress_line::~progress_line() {
  // Only show(false) leaves open_ set, so nothing is written if no line was drawn or finish has
  // closed it.
  if (!open_) return;
  // How far the run got, then the line end.
  if (done_ != done_shown_) show(false);
  platform::write_error_stream("\n");
}

void progress_line::grid_done() {
  ++done_;
  if (!shown_) return;
  const clock::time_point now = clock::now();
  if (now - last_shown_ >= least_interval || done_ == blocks_) show(false);
}

void progress_line::finish() {
  if (!shown_) return;
  show(true);
  // From here on grid_done only counts, and a second finish writes nothing.
  shown_ = false;
}

void progress_line::show(bool closing) {
  last_shown_ = clock::now();
  done_shown_ = done_;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(last_shown_ - started_);
  const std::optional<std::size_t> columns =
      platform::terminal_columns(platform::standard_stream::error);
  const std::string text = fitted_to(
      progress_text(done_, blocks_, unit_, bytes_written_(done_), elapsed, closing), columns);
  // Back to the line's start, then blanks over what a longer line before left.
  std::string line(1, '\r');
  line.append(text);
  // The old width is cut to the present terminal too: if the window has narrowed since, blanks for
  // the full old width would wrap.
  const std::size_t blanked = fitted_to(std::string(last_width_, ' '), columns).size();
  if (text.size() < blanked) line.append(blanked - text.size(), ' ');
  last_width_ = text.size();
  if (closing) line.push_back('\n');
  platform::write_error_stream(line);
  open_ = !closing;
}
