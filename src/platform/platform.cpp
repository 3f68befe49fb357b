// The POSIX side of the platform layer; Windows hosts build
// platform_windows.cpp instead.
#include "platform/platform.h"

#if !defined(_WIN32)

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#error "rangeasc's platform layer supports POSIX and Windows hosts"
#endif

namespace platform {

namespace {

std::string error_text(int code) { return std::strerror(code); }

// Writes all of size bytes, retrying after interruptions and short writes.
bool write_all(int handle, const char* data, std::size_t size, int& code) {
  while (size > 0) {
    ssize_t done = ::write(handle, data, size);
    // Interrupted before any byte went out, so the same range is tried again.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in for it.
      code = done < 0 ? errno : EIO;
      return false;
    }
    // If 4 of 10 bytes are taken, the next write starts at byte 4 with 6 left.
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  // With argc 0, argv + 1 would lie beyond argv + argc and the range would be invalid.
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string host_path(std::string_view path) {
  std::string host(path);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

input_file::~input_file() { close(); }

bool input_file::open(std::string_view path) {
  close();
  const std::string host = host_path(path);
  int handle;
  do {
    handle = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    error_ = error_text(errno);
    return false;
  }
  struct stat info;
  if (::fstat(handle, &info) != 0) {
    // The text is built before the descriptor is closed, since close may overwrite errno.
    error_ = error_text(errno);
    ::close(handle);
    return false;
  }
  // Opening a directory read-only succeeds on POSIX, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) {
    error_ = error_text(EISDIR);
    ::close(handle);
    return false;
  }
  // Set only once every check has passed, so a failed open leaves the object closed with length 0.
  handle_ = handle;
  length_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::int64_t input_file::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  char* out = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < size) {
    // pread takes its own offset and leaves the descriptor's position alone, so calls may come in
    // any order.
    ssize_t done = ::pread(static_cast<int>(handle_), out + total, size - total,
                           static_cast<off_t>(offset + total));
    if (done < 0) {
      if (errno == EINTR) continue;
      error_ = error_text(errno);
      return -1;
    }
    // End of file gives a short count: 20 bytes asked at offset 90 of a 100-byte file return 10.
    if (done == 0) break;
    total += static_cast<std::size_t>(done);
  }
  return static_cast<std::int64_t>(total);
}

void input_file::close() {
  if (handle_ != no_handle) ::close(static_cast<int>(handle_));
  handle_ = no_handle;
  length_ = 0;
}

output_file::~output_file() {
  if (handle_ != no_handle) ::close(static_cast<int>(handle_));
}

bool output_file::open(std::string_view path) {
  if (handle_ != no_handle) close();
  const std::string host = host_path(path);
  int handle;
  do {
    // Without O_TRUNC the old contents stay until they are overwritten or cut() shortens the file.
    handle = ::open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    error_ = error_text(errno);
    return false;
  }
  handle_ = handle;
  return true;
}

bool output_file::write(const void* data, std::size_t size) {
  int code = 0;
  if (write_all(static_cast<int>(handle_), static_cast<const char*>(data), size, code)) return true;
  error_ = error_text(code);
  return false;
}

bool output_file::cut(std::uint64_t length) {
  int result;
  do {
    result = ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  error_ = error_text(errno);
  return false;
}

bool output_file::close() {
  if (handle_ == no_handle) return true;
  const int result = ::close(static_cast<int>(handle_));
  // Forgotten even when close fails: the number may soon belong to another file, which a second
  // close would hit.
  handle_ = no_handle;
  if (result == 0 || errno == EINTR) return true;
  error_ = error_text(errno);
  return false;
}

void write_console(const char* data, std::size_t size) {
  int ignored = 0;
  write_all(STDOUT_FILENO, data, size, ignored);
}

bool console_is_regular_file() {
  struct stat info;
  return ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
}

void write_error_stream(std::string_view text) {
  int ignored = 0;
  write_all(STDERR_FILENO, text.data(), text.size(), ignored);
}

// Writing to a pipe whose reader has gone then fails with EPIPE instead of killing the process.
void prepare_process() { std::signal(SIGPIPE, SIG_IGN); }

// _Exit runs no destructors or atexit handlers and need not flush stdio buffers, so output must be
// written out before this call.
void exit_process(int status) { std::_Exit(status); }

}  // namespace platform

#endif  // !_WIN32
