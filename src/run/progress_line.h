// The progress of a long run for a user at a terminal whose console lines
// go to a log: when the error stream is a terminal and standard output is
// not, one line on the error stream that rewrites itself as blocks are done
// (grids, slices or GeoTIFFs done of all, percent, bytes written, time spent
// and time left) and is closed by a last line. The line is cut to the
// terminal's width, asked at every update, so that it never wraps. Anywhere
// else it writes nothing; standard output never changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class progress_line {
 public:
  // blocks: how many the run exports, each counted as one of unit ("grids");
  // bytes_written: what the outputs have put on disk once `done` blocks are.
  progress_line(std::int64_t blocks, const char* unit,
                std::function<std::uint64_t(std::int64_t done)> bytes_written);
  // A line left open (a stop, a failure, an interrupt) is ended, so that
  // what the error stream says next starts a line of its own.
  ~progress_line();
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;

  void grid_done();
  // The closing line, once every grid is done.
  void finish();

 private:
  using clock = std::chrono::steady_clock;
  void show(bool closing);

  bool shown_ = false;  // the streams call for the line
  bool open_ = false;   // a line is on the terminal without its line end
  std::int64_t blocks_ = 0;
  const char* unit_;
  std::function<std::uint64_t(std::int64_t)> bytes_written_;
  std::int64_t done_ = 0;
  std::int64_t done_shown_ = -1;
  std::size_t last_width_ = 0;
  clock::time_point started_;
  clock::time_point last_shown_;
};

// "235 MB", "4.61 GB": three digits at most, decimal units.
std::string progress_bytes(std::uint64_t bytes);
// "0:07", "12:34", "1:02:03".
std::string progress_duration(std::int64_t seconds);
// The line itself, without the carriage return that rewrites it. The time
// left is "estimating" until a block is done and a second has passed.
std::string progress_text(std::int64_t done, std::int64_t blocks, const char* unit,
                          std::uint64_t bytes, std::chrono::milliseconds elapsed, bool closing);
// text cut to fit a terminal of columns: one column stays free, since a
// character in the last one wraps the line on some terminals.
std::string fitted_to(std::string text, std::optional<std::size_t> columns);
