// The POSIX side of the platform layer; CMake builds it on every host but
// Windows, which builds platform_windows.cpp instead.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/platform.h"
#include "platform/posix_system_calls.h"
#include "platform/temporary_name.h"

#if defined(__unix__) || defined(__APPLE__)
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#else
#error "rangeasc's platform layer supports POSIX and Windows hosts"
#endif

namespace platform {

namespace posix {

system_call_table& system_calls() {
  static system_call_table table = {::write, ::ftruncate, ::close, ::rename, ::statvfs};
  return table;
}

}  // namespace posix

namespace {

std::string error_text(int code) { return std::strerror(code); }

// The first interrupt's signal number; written only by the handler, read by
// the run's threads.
std::atomic<int> interrupt_number = 0;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler must not wait");

extern "C" void note_interrupt(int signal) {
  int none = 0;
  interrupt_number.compare_exchange_strong(none, signal);
}

// Writes all of size bytes to a file, retrying after short writes and after
// signals.
bool write_all(int handle, const char* data, std::size_t size, int& code) {
  while (size > 0) {
    ssize_t done = posix::system_calls().write(handle, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      code = done < 0 ? errno : EIO;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// The signals that interrupt a run; filled in by prepare_process.
sigset_t interrupts;

// How long a standard stream may hold a run that an interrupt is ending.
constexpr long grace_after_interrupt_ns = 1'000'000'000;

// What became of standard output (index 1) and the error stream (index 2).
struct standard_stream_state {
  bool closed_at_start = false;  // writes go nowhere
  bool given_up = false;         // no room came after an interrupt
  int failure = 0;               // the errno of a write that failed for good
};
standard_stream_state standard_streams[3];

std::int64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Waits until handle can take bytes: as long as it takes while no interrupt
// has arrived, then only until deadline (set on the first wait after the
// interrupt). The interrupts are blocked except inside pselect, so one that
// arrives just before the wait still cuts it short. False: no room in time.
bool wait_for_room(int handle, std::int64_t& deadline) {
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  bool room = true;
  for (;;) {
    timespec left{};
    if (interrupt_number != 0) {
      if (deadline == 0) deadline = monotonic_ns() + grace_after_interrupt_ns;
      const std::int64_t remaining = std::max<std::int64_t>(deadline - monotonic_ns(), 0);
      left.tv_sec = static_cast<time_t>(remaining / 1'000'000'000);
      left.tv_nsec = static_cast<long>(remaining % 1'000'000'000);
    }
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(handle, &writable);
    const int ready = ::pselect(handle + 1, nullptr, &writable, nullptr,
                                interrupt_number != 0 ? &left : nullptr, &before);
    if (ready < 0 && errno == EINTR) continue;
    room = ready != 0;  // an error of the host shows in the write that follows
    break;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return room;
}

// Writes to standard output or the error stream. Every piece waits for room
// first and is at most PIPE_BUF bytes, which a pipe with room takes without
// waiting: a write never blocks where an interrupt could not end it.
void write_standard(int handle, const char* data, std::size_t size) {
  standard_stream_state& stream = standard_streams[handle];
  if (stream.closed_at_start || stream.given_up || stream.failure != 0) return;
  std::int64_t deadline = 0;
  while (size > 0) {
    if (!wait_for_room(handle, deadline)) {
      stream.given_up = true;
      return;
    }
    const ssize_t done = ::write(handle, data, std::min<std::size_t>(size, PIPE_BUF));
    if (done < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (done <= 0) {
      stream.failure = done < 0 ? errno : EIO;
      return;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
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

std::optional<std::uint64_t> file_size(std::string_view path) {
  struct stat info;
  if (::stat(host_path(path).c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool same_path_name(std::string_view a, std::string_view b) { return host_path(a) == host_path(b); }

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

std::optional<std::string> reason_behind_library_error(int error_number) {
  for (const int reason : {ENOSPC, EDQUOT, EFBIG, EIO, EROFS, EMFILE, ENFILE, ENOMEM}) {
    if (error_number == reason) return std::string(std::strerror(error_number));
  }
  return std::nullopt;
}

name_kind kind_of_name(std::string_view path, std::string& error) {
  struct stat info;
  if (::lstat(host_path(path).c_str(), &info) != 0) {
    error = errno == ENOENT ? std::string() : error_text(errno);
    return name_kind::none;
  }
  if (S_ISLNK(info.st_mode)) return name_kind::symbolic_link;
  if (S_ISREG(info.st_mode)) return name_kind::regular_file;
  if (S_ISDIR(info.st_mode)) return name_kind::directory;
  return name_kind::other;
}

namespace {

// A temporary's directory ("" for the working directory) and name.
struct temporary_place {
  std::string directory;  // with its trailing slash
  std::string target_name;
};

temporary_place place_of(std::string_view target) {
  const std::string host = host_path(target);
  const std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return {"", host};
  return {host.substr(0, slash + 1), host.substr(slash + 1)};
}

// Random digits for a temporary's name.
std::uint64_t temporary_random() {
  std::uint64_t random = 0;
  if (::getentropy(&random, sizeof random) != 0) {
    // No entropy source: the clock and the process, still not guessable ahead.
    random = static_cast<std::uint64_t>(monotonic_ns()) * 0x9e3779b97f4a7c15u ^
             static_cast<std::uint64_t>(::getpid()) << 32 ^
             static_cast<std::uint64_t>(::time(nullptr));
  }
  return random;
}

#ifdef F_OFD_SETLK
constexpr int take_lock = F_OFD_SETLK;
constexpr int test_lock = F_OFD_GETLK;
#else
constexpr int take_lock = F_SETLK;
constexpr int test_lock = F_GETLK;
#endif

struct flock whole_file_lock() {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

enum class hold { none, ours, elsewhere, unknown };

// Whether a run holds the file open under handle: its hold conflicts with
// one of ours. With take, a free file is then held by this handle (ours).
// unknown: the file system has no locks.
hold hold_on(int handle, bool take) {
  struct flock lock = whole_file_lock();
  if (::fcntl(handle, take ? take_lock : test_lock, &lock) != 0) {
    return errno == EACCES || errno == EAGAIN ? hold::elsewhere : hold::unknown;
  }
  if (take) return hold::ours;
  return lock.l_type == F_UNLCK ? hold::none : hold::elsewhere;
}

bool same_file_at(const std::string& path, const file_identity& identity) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && identity_of(info) == identity;
}

}  // namespace

temporary_file::~temporary_file() { remove(); }

bool temporary_file::create(std::string_view target) {
  remove();
  target_ = host_path(target);
  const temporary_place place = place_of(target);
  if (place.target_name.empty()) {
    error_ = error_text(EISDIR);
    return false;
  }
  // A run sweeping abandoned temporaries may take the hold on a new one in
  // the instant before its creator does, and remove it: the creator then
  // finds its file gone and draws another name.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = place.directory + temporary_name(place.target_name, temporary_random());
    const int handle =
        open_retrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (handle < 0) {
      if (errno == EEXIST) continue;
      error_ = error_text(errno);
      return false;
    }
    for (int wait = 0; wait < 1000 && hold_on(handle, true) == hold::elsewhere; ++wait) {
      const timespec millisecond{0, 1'000'000};
      ::nanosleep(&millisecond, nullptr);
    }
    struct stat info;
    if (::fstat(handle, &info) != 0 || info.st_nlink == 0) {
      ::close(handle);
      continue;
    }
    // Known by name and identity before anything that may throw (a move
    // takes no memory), so that remove() finds it whatever comes next.
    path_ = std::move(path);
    identity_ = identity_of(info);
    handle_ = handle;
    // The descriptor's own name in /proc reaches this file whatever becomes
    // of the names in its directory.
    const std::string own = "/proc/self/fd/" + std::to_string(handle);
    if (identify_file(own) == identity_) {
      library_path_ = own;
      return true;
    }
    char* directory = ::realpath(place.directory.empty() ? "." : place.directory.c_str(), nullptr);
    if (directory == nullptr) {
      error_ = error_text(errno);
      remove();
      return false;
    }
    library_path_ = std::string(directory) + "/" + path_.substr(place.directory.size());
    std::free(directory);
    return true;
  }
  error_ = error_text(EEXIST);
  return false;
}

std::optional<std::uint64_t> temporary_file::length() {
  struct stat info;
  if (handle_ == no_handle || ::fstat(static_cast<int>(handle_), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool temporary_file::write(const void* data, std::size_t size) {
  int code = 0;
  if (write_all(static_cast<int>(handle_), static_cast<const char*>(data), size, code)) return true;
  error_ = error_text(code);
  return false;
}

bool temporary_file::rename_onto_target() {
  if (posix::system_calls().rename(path_.c_str(), target_.c_str()) != 0) {
    error_ = error_text(errno);
    return false;
  }
  if (!same_file_at(target_, identity_)) {
    error_ = "the file under the temporary name was not the one the run wrote";
    return false;
  }
  ::close(static_cast<int>(handle_));
  handle_ = no_handle;
  return true;
}

void temporary_file::remove() {
  if (handle_ == no_handle) return;
  if (same_file_at(path_, identity_)) ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
  handle_ = no_handle;
}

bool temporary_held_by_another_run(std::string_view target, bool remove_abandoned,
                                   const temporary_file* own) {
  const temporary_place place = place_of(target);
  DIR* directory = ::opendir(place.directory.empty() ? "." : place.directory.c_str());
  if (directory == nullptr) return false;
  bool held = false;
  while (const dirent* entry = ::readdir(directory)) {
    if (!is_temporary_of(entry->d_name, place.target_name)) continue;
    const std::string path = place.directory + entry->d_name;
    if (own != nullptr && path == own->path()) continue;
    int handle = open_retrying(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool writable = handle >= 0;
    if (!writable) {
      handle = open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (handle < 0) continue;
    struct stat info;
    if (::fstat(handle, &info) == 0 && S_ISREG(info.st_mode)) {
      const hold found = hold_on(handle, remove_abandoned && writable);
      if (found == hold::elsewhere) {
        held = true;
      } else if (found == hold::ours && same_file_at(path, identity_of(info))) {
        ::unlink(path.c_str());
      }
    }
    ::close(handle);
  }
  ::closedir(directory);
  return held;
}

void prefer_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge_page = 2 * 1024 * 1024;
  const auto from = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (from + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (from + bytes) & ~(huge_page - 1);
  // Advice only: a host without transparent huge pages refuses it, and the
  // buffer works the same with small pages.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  static_cast<void>(data);
  static_cast<void>(bytes);
#endif
}

namespace {
// The file system holding the directory a file named path would be made in.
std::optional<struct statvfs> file_system_of(std::string_view path) {
  std::string directory = host_path(path);
  const std::size_t slash = directory.find_last_of('/');
  directory = slash == std::string::npos ? "." : directory.substr(0, slash + 1);
  struct statvfs info;
  int result;
  do {
    result = posix::system_calls().statvfs(directory.c_str(), &info);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::nullopt;
  return info;
}
}  // namespace

std::optional<std::uint64_t> free_space_for(std::string_view path) {
  const std::optional<struct statvfs> info = file_system_of(path);
  if (!info) return std::nullopt;
  return static_cast<std::uint64_t>(info->f_bavail) * static_cast<std::uint64_t>(info->f_frsize);
}

std::optional<std::uint64_t> allocation_unit_for(std::string_view path) {
  const std::optional<struct statvfs> info = file_system_of(path);
  if (!info) return std::nullopt;
  const std::uint64_t unit = info->f_frsize != 0 ? info->f_frsize : info->f_bsize;
  if (unit == 0) return std::nullopt;
  return unit;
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
    result = posix::system_calls().ftruncate(static_cast<int>(handle_), static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  error_ = error_text(errno);
  return false;
}

bool output_file::close() {
  if (handle_ == no_handle) return true;
  const int result = posix::system_calls().close(static_cast<int>(handle_));
  handle_ = no_handle;
  if (result == 0 || errno == EINTR) return true;
  error_ = error_text(errno);
  return false;
}

void write_console(const char* data, std::size_t size) {
  write_standard(STDOUT_FILENO, data, size);
}

std::optional<std::string> console_failure() {
  const int code = standard_streams[STDOUT_FILENO].failure;
  if (code == 0) return std::nullopt;
  return error_text(code);
}

void write_error_stream(std::string_view text) {
  write_standard(STDERR_FILENO, text.data(), text.size());
}

std::optional<file_identity> identify_standard_stream(standard_stream stream) {
  const int handle = stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
  struct stat info;
  if (standard_streams[handle].closed_at_start || ::fstat(handle, &info) != 0) return std::nullopt;
  return identity_of(info);
}

bool is_terminal(standard_stream stream) {
  const int handle = stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
  return !standard_streams[handle].closed_at_start && ::isatty(handle) == 1;
}

std::optional<std::size_t> terminal_columns(standard_stream stream) {
  if (!is_terminal(stream)) return std::nullopt;
  const int handle = stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
  struct winsize size {};
  if (::ioctl(handle, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

namespace {

// A closed standard descriptor is the lowest free one, so the next open takes
// its place: the null device, or where a minimal system has none, the root
// directory opened for reading, which no write reaches.
void attach_null_device_where_closed() {
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    standard_streams[standard].closed_at_start = true;
    int placeholder = open_retrying("/dev/null", standard == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (placeholder < 0) placeholder = open_retrying("/", O_RDONLY | O_DIRECTORY);
    if (placeholder >= 0 && placeholder != standard) {
      ::dup2(placeholder, standard);
      ::close(placeholder);
    }
  }
}

void watch_interrupt(int signal) {
  struct sigaction previous {};
  if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = note_interrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for room on a full pipe returns, so the run can
  // notice the interrupt.
  action.sa_flags = 0;
  ::sigaction(signal, &action, nullptr);
  sigaddset(&interrupts, signal);
}

}  // namespace

void prepare_process() {
  attach_null_device_where_closed();
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  sigemptyset(&interrupts);
  watch_interrupt(SIGINT);
  watch_interrupt(SIGTERM);
  // A terminal closed or an ssh session lost: the run ends as for SIGTERM.
  watch_interrupt(SIGHUP);
}

int interrupt_signal() { return interrupt_number; }

void leave_interrupts_to_other_threads() { ::pthread_sigmask(SIG_BLOCK, &interrupts, nullptr); }

unsigned usable_cores() {
#ifdef __linux__
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

void exit_process(int status) { std::_Exit(status); }

}  // namespace platform
