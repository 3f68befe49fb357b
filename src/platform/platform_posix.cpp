// The POSIX side of the platform layer; Windows hosts build
// platform_windows.cpp instead.
#include "platform/platform.h"

#if !defined(_WIN32)

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#else
#error "rangeasc's platform layer supports POSIX and Windows hosts"
#endif

namespace platform {

namespace {

std::string error_text(int code) { return std::strerror(code); }

// The first interrupt's signal number; written only by the handler.
volatile std::sig_atomic_t interrupt_number = 0;

extern "C" void note_interrupt(int signal) {
  if (interrupt_number == 0) interrupt_number = signal;
}

enum class on_interrupt { retry, give_up };

// Writes all of size bytes, retrying after short writes and after signals
// (unless told to give up once an interrupt has arrived).
bool write_all(int handle, const char* data, std::size_t size, int& code,
               on_interrupt interrupted = on_interrupt::retry) {
  while (size > 0) {
    ssize_t done = ::write(handle, data, size);
    if (done < 0 && errno == EINTR) {
      if (interrupted == on_interrupt::give_up && interrupt_number != 0) {
        code = EINTR;
        return false;
      }
      continue;
    }
    if (done <= 0) {
      code = done < 0 ? errno : EIO;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int handle;
  do {
    handle = ::open(path.c_str(), flags, mode);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

file_identity identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Opened without blocking so that a named pipe cannot hold the run; once the
// file is known to be regular, it is switched back to ordinary waits. Gives
// the host's error code, or 0 with reason set for a refusal of our own.
int check_regular(int handle, struct stat& info, const char*& reason) {
  reason = nullptr;
  if (::fstat(handle, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) {
    reason = not_a_regular_file;
    return 0;
  }
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

// Keeps a freshly opened handle when it is a regular file; otherwise closes
// it and leaves the reason in error.
bool keep_if_regular(int handle, struct stat& info, std::string& error) {
  const char* reason = nullptr;
  if (const int code = check_regular(handle, info, reason); code != 0 || reason != nullptr) {
    error = reason != nullptr ? reason : error_text(code);
    ::close(handle);
    return false;
  }
  return true;
}

// An exclusive hold on the whole file, taken without waiting. Open file
// description locks, where the host has them, belong to this one descriptor
// and conflict with classic fcntl locks held by other processes.
bool lock_for_writing(int handle, const char*& reason) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
#ifdef F_OFD_SETLK
  const int command = F_OFD_SETLK;
#else
  const int command = F_SETLK;
#endif
  if (::fcntl(handle, command, &lock) == 0) return true;
  if (errno == EACCES || errno == EAGAIN) {
    reason = being_written_elsewhere;
    return false;
  }
  // A file system without locks (ENOLCK, EINVAL, EOPNOTSUPP): written as
  // before, unguarded.
  return true;
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<file_identity> identify_file(std::string_view path) {
  struct stat info;
  if (::stat(host_path(path).c_str(), &info) != 0) return std::nullopt;
  return identity_of(info);
}

const char* const manual_reference = "See rangeasc(1).";

shared_library::~shared_library() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

bool shared_library::open(const char* name) {
  handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    error_ = reason != nullptr ? reason : "not found";
  }
  return handle_ != nullptr;
}

void* shared_library::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

bool replace_file(std::string_view from, std::string_view to, std::string& error) {
  if (::rename(host_path(from).c_str(), host_path(to).c_str()) == 0) return true;
  error = error_text(errno);
  return false;
}

void remove_file(std::string_view path) { ::unlink(host_path(path).c_str()); }

std::string temporary_name_beside(std::string_view path) {
  return std::string(path) + ".partial-" + std::to_string(::getpid());
}

std::optional<std::uint64_t> free_space_for(std::string_view path) {
  std::string directory = host_path(path);
  const std::size_t slash = directory.find_last_of('/');
  directory = slash == std::string::npos ? "." : directory.substr(0, slash + 1);
  struct statvfs info;
  int result;
  do {
    result = ::statvfs(directory.c_str(), &info);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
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
  const int handle = open_retrying(host_path(path), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) {
    error_ = error_text(errno);
    return false;
  }
  struct stat info;
  if (!keep_if_regular(handle, info, error_)) return false;
  handle_ = handle;
  length_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::int64_t input_file::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  char* out = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < size) {
    ssize_t done = ::pread(static_cast<int>(handle_), out + total, size - total,
                           static_cast<off_t>(offset + total));
    if (done < 0) {
      if (errno == EINTR) continue;
      error_ = error_text(errno);
      return -1;
    }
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
  const int handle =
      open_retrying(host_path(path), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (handle < 0) {
    // A named pipe without a reader refuses a writer that will not wait.
    error_ = errno == ENXIO ? not_a_regular_file : error_text(errno);
    return false;
  }
  struct stat info;
  if (!keep_if_regular(handle, info, error_)) return false;
  const char* reason = nullptr;
  if (!lock_for_writing(handle, reason)) {
    error_ = reason;
    ::close(handle);
    return false;
  }
  handle_ = handle;
  identity_ = identity_of(info);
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
  handle_ = no_handle;
  if (result == 0 || errno == EINTR) return true;
  error_ = error_text(errno);
  return false;
}

void write_console(const char* data, std::size_t size) {
  int ignored = 0;
  write_all(STDOUT_FILENO, data, size, ignored, on_interrupt::give_up);
}

void write_error_stream(std::string_view text) {
  int ignored = 0;
  write_all(STDERR_FILENO, text.data(), text.size(), ignored);
}

namespace {

void attach_null_device_where_closed() {
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one: those below it are open.
    const int null_device =
        open_retrying("/dev/null", standard == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_device >= 0 && null_device != standard) {
      ::dup2(null_device, standard);
      ::close(null_device);
    }
  }
}

void watch_interrupt(int signal) {
  struct sigaction previous {};
  if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = note_interrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a console write waiting on a full pipe returns, so the
  // run can notice the interrupt.
  action.sa_flags = 0;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void prepare_process() {
  attach_null_device_where_closed();
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  watch_interrupt(SIGINT);
  watch_interrupt(SIGTERM);
}

int interrupt_signal() { return interrupt_number; }

void exit_process(int status) { std::_Exit(status); }

}  // namespace platform

#endif  // !_WIN32
