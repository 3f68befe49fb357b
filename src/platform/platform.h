// The operating system as the rest of rangeasc sees it: the command line,
// files read and written as bytes, standard output without newline
// translation, the error stream, process exit and the processor's
// floating-point exception flags. Text crossing this interface is UTF-8.
// Paths come in as the system built them (backslashes as separators); the
// layer maps them to the host's convention when it opens a file. POSIX hosts
// are served by platform.cpp, Windows hosts by platform_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The arguments after the program's name, as UTF-8 text. POSIX hosts hand
// over argv as it is; Windows hosts read the command line the system keeps
// in UTF-16 and convert it once, so names beyond the ANSI code page survive.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The path the host opens for a path built by the system: on POSIX hosts
// every backslash becomes a slash, so "D:\model\" names "D:/model/"; on
// Windows the path is already native and comes back unchanged.
std::string host_path(std::string_view path);

// An existing file opened for reading, in binary mode. A directory never
// opens. Errors are returned as the host's own message text.
class input_file {
 public:
  input_file() = default;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  ~input_file();

  bool open(std::string_view path);  // false: nothing opened, see error()
  bool is_open() const { return handle_ != no_handle; }
  std::uint64_t length() const { return length_; }
  // Reads up to size bytes at offset; returns the count read (0 at the end)
  // or -1 on an error of the host.
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t size);
  void close();
  const std::string& error() const { return error_; }

 private:
  // A POSIX descriptor or a Windows handle.
  static constexpr std::intptr_t no_handle = -1;
  std::intptr_t handle_ = no_handle;
  std::uint64_t length_ = 0;
  std::string error_;
};

// A file opened for writing only, created when missing and never emptied by
// opening it. Every operation reports whether the host took it.
class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file();

  bool open(std::string_view path);
  bool is_open() const { return handle_ != no_handle; }
  bool write(const void* data, std::size_t size);
  bool cut(std::uint64_t length);
  bool close();
  const std::string& error() const { return error_; }

 private:
  // A POSIX descriptor or a Windows handle.
  static constexpr std::intptr_t no_handle = -1;
  std::intptr_t handle_ = no_handle;
  std::string error_;
};

// Standard output, written as bytes. Failures are not reported.
void write_console(const char* data, std::size_t size);
// True when standard output is a regular file (output may then be held in
// blocks); false for a terminal, a pipe or anything else.
bool console_is_regular_file();

// The error stream, written as bytes at once.
void write_error_stream(std::string_view text);

// Prepares the process for a run: a console whose reader has gone away makes
// console writes fail quietly instead of ending the process by a signal.
void prepare_process();

[[noreturn]] void exit_process(int status);

// Sticky floating-point exception flags of interest at an orderly stop.
enum fp_flag : unsigned {
  fp_invalid = 1u << 0,
  fp_divide_by_zero = 1u << 1,
  fp_overflow = 1u << 2,
  fp_underflow = 1u << 3,
  fp_denormal = 1u << 4,  // only where the processor keeps such a flag
};
unsigned raised_fp_flags();
void clear_fp_flags();
// Raises flags as an arithmetic operation would (for conversions done in
// integer arithmetic that overflow or underflow).
void raise_fp_flags(unsigned flags);

}  // namespace platform
