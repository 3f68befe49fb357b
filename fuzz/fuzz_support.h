// Helpers shared by the fuzz targets: console records kept out of the
// fuzzer's log, a scratch directory for the files a target writes, a model
// output record read from the fuzzer's bytes, and a whole-file write that
// reports a broken harness plainly.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzz_support {

[[noreturn]] inline void harness_broken(const std::string& what) {
  std::fprintf(stderr, "fuzz harness: %s\n", what.c_str());
  std::abort();
}

// Console records go to standard output; send them to /dev/null.
inline void quiet_console() {
  const int null_device = ::open("/dev/null", O_WRONLY);
  if (null_device >= 0) ::dup2(null_device, STDOUT_FILENO);
}

// A fresh directory in memory where possible, removed when the process ends.
// Returns its host path with a trailing '/'.
inline std::string scratch_directory(const char* name) {
  static std::string directory;
  const std::filesystem::path base =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string pattern = (base / (std::string("rangeasc-") + name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) harness_broken("cannot make a temporary directory");
  directory = pattern + "/";
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  });
  return directory;
}

// The index-th 4-byte record of data (from 0) as the little-endian float a
// model output file stores, whatever the host's byte order.
inline float little_endian_float(const std::uint8_t* data, std::uint64_t index) {
  const std::uint8_t* p = data + 4 * index;
  const std::uint32_t bits =
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

inline void write_whole_file(const std::string& path, const char* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) harness_broken("cannot write " + path);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote <= 0) harness_broken("cannot write " + path);
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}

}  // namespace fuzz_support
