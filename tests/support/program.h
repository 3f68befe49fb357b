// Test support: temporary directories, files as bytes, and runs of the real
// executable with its console output, error stream and exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path as text, with a trailing slash.
  std::string prefix() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Little-endian 4-byte singles, as the model writes them.
std::string float_records(const std::vector<float>& values);

struct program_result {
  std::string out;  // standard output, bytes as written
  std::string err;  // error stream
  int status = -1;  // exit status, or -1 when ended by a signal
};

// Runs the executable with the arguments, standard output to a pipe.
program_result run_program(const std::string& executable,
                           const std::vector<std::string>& arguments);
// Runs the rangeasc executable built alongside the tests.
program_result run_rangeasc_exe(const std::vector<std::string>& arguments);

// Limits the child process works under; zero leaves a limit as it is.
struct child_limits {
  // Largest size any file may reach through the child's writes (RLIMIT_FSIZE).
  // SIGXFSZ is ignored, so a write beyond it fails with EFBIG instead of
  // killing the process.
  std::uint64_t file_size = 0;
  // Largest address space of the child (RLIMIT_AS). Not for sanitized builds,
  // which reserve terabytes of address space at start-up.
  std::uint64_t address_space = 0;
  // Standard output is a pipe whose reader has already gone away.
  bool console_reader_gone = false;
};

// Runs the executable as run_program does, under the limits.
program_result run_program_limited(const std::string& executable,
                                   const std::vector<std::string>& arguments,
                                   const child_limits& limits);
// Runs the rangeasc executable built alongside the tests, under the limits.
program_result run_rangeasc_exe_limited(const std::vector<std::string>& arguments,
                                        const child_limits& limits);

}  // namespace testing_support
