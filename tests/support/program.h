// Test support: runs of the real executable with its console output, error
// stream and exit status. POSIX only; the file helpers are in files.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace testing_support {

struct program_result {
  std::string out;  // standard output, bytes as written
  std::string err;  // error stream
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, if one did
};

// Runs the executable with the arguments, standard output to a pipe.
program_result run_program(const std::string& executable,
                           const std::vector<std::string>& arguments);
// Runs the rangeasc executable built alongside the tests.
program_result run_rangeasc_exe(const std::vector<std::string>& arguments);

// The Python the reader checks run in (GDAL, netCDF4, xarray), and whether
// it has the modules ("numpy, netCDF4"); a test whose modules are missing is
// skipped, naming the Debian package.
inline constexpr const char* python = "/usr/bin/python3";
bool python_has(const std::string& modules);
// The coordinate system the project ships (data/wgs84.prj): its path and its
// bytes.
std::string wgs84_prj_path();
const std::string& wgs84_prj();
// Whether this host lets a process take user and mount namespaces of its own
// (unshare -Urm), where a test mounts what a run should meet.
bool has_mount_namespaces();
// Whether an installed program is found by name on PATH.
bool on_path(const std::string& program);

// How the child process starts, beyond what every child gets: default
// dispositions for every signal and no blocked signals, as a shell gives a
// program it starts. Zero or empty leaves a setting as it is.
struct child_limits {
  // Largest size any file may reach through the child's writes (RLIMIT_FSIZE).
  std::uint64_t file_size = 0;
  // Largest address space of the child (RLIMIT_AS). Not for sanitized builds,
  // which reserve terabytes of address space at start-up.
  std::uint64_t address_space = 0;
  // Standard output is a pipe whose reader has already gone away.
  bool console_reader_gone = false;
  // Standard output goes to this regular file instead of a pipe; the result's
  // out is the file's content when the child has ended.
  std::string console_file = {};
  // The error stream goes to this regular file instead of a pipe; the
  // result's err is the file's content when the child has ended.
  std::string error_file = {};
  // Standard output goes to this device (/dev/full); out stays empty.
  std::string console_device = {};
  // Standard output is a pipe set not to wait (O_NONBLOCK), as whoever made
  // the pipe may leave it; the test reads it as usual.
  bool console_nonblocking = false;
  // Standard output and the error stream share one pipe that nobody reads.
  bool console_unread = false;
  // Descriptors among 0, 1 and 2 that the child starts without.
  std::vector<int> closed_descriptors = {};
  // The directory the child starts in.
  std::string working_directory = {};
  // How many descriptors the child may open beyond those it starts with
  // (RLIMIT_NOFILE, counted from the lowest free descriptor).
  std::uint64_t open_files = 0;
  // Variables added to the child's environment.
  std::vector<std::pair<std::string, std::string>> environment = {};
  // A run still going after this many seconds is ended by SIGALRM, so a test
  // of a run that could hang fails instead of holding the suite.
  unsigned watchdog_seconds = 0;
};

// Runs the executable as run_program does, under the limits.
program_result run_program_limited(const std::string& executable,
                                   const std::vector<std::string>& arguments,
                                   const child_limits& limits);
// Runs the rangeasc executable built alongside the tests, under the limits.
program_result run_rangeasc_exe_limited(const std::vector<std::string>& arguments,
                                        const child_limits& limits);

// A child started and left running, to be watched and signalled while it
// works. Its standard output and error stream are collected as they come.
class running_program {
 public:
  running_program(const std::string& executable, const std::vector<std::string>& arguments,
                  const child_limits& limits);
  ~running_program();
  running_program(const running_program&) = delete;
  running_program& operator=(const running_program&) = delete;

  // Waits until the console output holds text; false when the child ended
  // without writing it.
  bool wait_for_console(const std::string& text);
  // With console_nonblocking or console_unread: reads nothing until the
  // console pipe has no room left and the child sleeps (waits for room), or
  // until the child has ended. Nothing is read before finish().
  void wait_for_full_console();
  void send_signal(int signal);
  // Waits for the end and gives everything the child wrote and its status.
  program_result finish();

 private:
  bool read_some(bool wait);  // false once both pipes are closed
  bool ended();               // without waiting; the status is kept once it has
  std::string console_so_far() const;

  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int console_writer_fd_ = -1;  // the console pipe's writing end, to look for room
  int unread_fd_ = -1;          // the reading end of the pipe nobody reads
  std::string console_file_;
  std::string error_file_;
  program_result result_;
};

}  // namespace testing_support
