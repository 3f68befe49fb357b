/*
 * Runs executables as child processes, optionally under limits and odd consoles, and collects what
 * they write and how they end. The constructor of running_program forks, sets the child up and
 * executes the program; read_some drains the two pipes, and finish reads them to their end before
 * it collects the status. The one-call run functions are a start followed directly by finish. pid_
 * carries the state: positive while the child is still to be collected, negative once ended() has
 * collected it, zero after finish. The remaining functions find out what the machine offers, so
 * that tests can depend on it.
 */
#include "support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace testing_support {

program_result run_program(const std::string& executable,
                           const std::vector<std::string>& arguments) {
  return run_program_limited(executable, arguments, child_limits{});
}

program_result run_rangeasc_exe(const std::vector<std::string>& arguments) {
  return run_program(RANGEASC_EXE, arguments);
}

program_result run_program_limited(const std::string& executable,
                                   const std::vector<std::string>& arguments,
                                   const child_limits& limits) {
  running_program child(executable, arguments, limits);
  return child.finish();
}

program_result run_rangeasc_exe_limited(const std::vector<std::string>& arguments,
                                        const child_limits& limits) {
  return run_program_limited(RANGEASC_EXE, arguments, limits);
}

namespace {

void apply_limit(int resource, std::uint64_t value) {
  // Zero means no limit. Otherwise soft and hard limit are set together, so an unprivileged
  // program cannot raise its own. _Exit leaves the forked child without running exit handlers or
  // flushing stdio buffers copied from the test process.
  if (value == 0) return;
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  if (::setrlimit(resource, &limit) != 0) std::_Exit(126);
}

// What a shell gives a program it starts: every signal at its default
// action, none blocked. The program must look after itself from there.
void default_signals() {
  // Ignored signals and the signal mask both survive exec, so anything the test process ignores or
  // blocks would otherwise reach the program. The two skipped signals cannot have their action
  // changed.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    std::signal(signal, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

running_program::running_program(const std::string& executable,
                                 const std::vector<std::string>& arguments,
                                 const child_limits& limits)
    : console_file_(limits.console_file), error_file_(limits.error_file) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  // The test's own ends of the console pipe stay out of the child.
  int unread[2] = {-1, -1};
  if (limits.console_unread) {
    if (::pipe2(unread, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    unread_fd_ = unread[0];
    // The duplicate is numbered 3 or higher, clear of the standard streams, and closes on exec. It
    // lets wait_for_full_console ask whether the pipe has room.
    console_writer_fd_ = ::fcntl(unread[1], F_DUPFD_CLOEXEC, 3);
  }
  // O_NONBLOCK belongs to the open pipe end, not to the descriptor number, so it still holds after
  // the child duplicates this end onto its standard output. The reading end is unaffected.
  if (limits.console_nonblocking) {
    ::fcntl(out_pipe[1], F_SETFL, ::fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);
    console_writer_fd_ = ::fcntl(out_pipe[1], F_DUPFD_CLOEXEC, 3);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  // The child stays in this block until execv replaces it. Redirections of the same stream
  // override earlier ones, so their order decides which wins. Status 126 marks a checked setup
  // step that failed, 127 a program that could not be executed.
  if (pid_ == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // With its only reading end closed, a write to this pipe raises SIGPIPE, or fails with EPIPE
    // if the program ignores that signal.
    if (limits.console_reader_gone) {
      int gone[2];
      if (::pipe(gone) != 0) std::_Exit(126);
      ::close(gone[0]);
      ::dup2(gone[1], STDOUT_FILENO);
      ::close(gone[1]);
    }
    if (!limits.console_file.empty()) {
      const int file = ::open(limits.console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) std::_Exit(126);
      ::dup2(file, STDOUT_FILENO);
      ::close(file);
    }
    if (!limits.error_file.empty()) {
      const int file = ::open(limits.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) std::_Exit(126);
      ::dup2(file, STDERR_FILENO);
      ::close(file);
    }
    if (!limits.console_device.empty()) {
      const int device = ::open(limits.console_device.c_str(), O_WRONLY);
      if (device < 0) std::_Exit(126);
      ::dup2(device, STDOUT_FILENO);
      ::close(device);
    }
    if (limits.console_unread) {
      ::dup2(unread[1], STDOUT_FILENO);
      ::dup2(unread[1], STDERR_FILENO);
    }
    // Comes after the redirections, so that a standard stream listed here really is closed when
    // the program starts.
    for (const int closed : limits.closed_descriptors) ::close(closed);
    for (const auto& [name, value] : limits.environment) ::setenv(name.c_str(), value.c_str(), 1);
    // Console and error files were opened above, so their relative paths start from the test's
    // directory. A relative path of the executable is resolved after this change.
    if (!limits.working_directory.empty() && ::chdir(limits.working_directory.c_str()) != 0) {
      std::_Exit(126);
    }
    default_signals();
    apply_limit(RLIMIT_FSIZE, limits.file_size);
    apply_limit(RLIMIT_AS, limits.address_space);
    if (limits.open_files != 0) {
      // dup returns the lowest free number, and the limit is one above the highest number allowed.
      // With 3 free and open_files 5 the limit is 8, leaving 3 to 7 for the program if none of
      // them is in use.
      const int lowest_free = ::dup(STDIN_FILENO);
      if (lowest_free < 0) std::_Exit(126);
      ::close(lowest_free);
      apply_limit(RLIMIT_NOFILE, static_cast<std::uint64_t>(lowest_free) + limits.open_files);
    }
    // A pending alarm survives exec, and SIGALRM is back at its default action, so a program that
    // hangs is ended by it.
    if (limits.watchdog_seconds != 0) ::alarm(limits.watchdog_seconds);
    ::execv(executable.c_str(), argv.data());
    std::_Exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (unread[1] >= 0) ::close(unread[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

running_program::~running_program() {
  // The test matters because kill with zero or a negative number addresses a process group.
  // finish() then collects the killed child, so no zombie remains.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    finish();
  }
  if (console_writer_fd_ >= 0) ::close(console_writer_fd_);
  if (unread_fd_ >= 0) ::close(unread_fd_);
}

namespace {

// Whether the process sleeps until something happens (waits on a pipe, for
// one): 'S' in the state field of /proc/<pid>/stat.
bool sleeping(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The program's name stands in parentheses and may itself hold blanks or a ')', hence the search
  // from the end: in "12 (a) b) S 1" the state is two characters after the last one. A process
  // that is gone reads as "<missing>" and counts as not sleeping.
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.size() > name_end + 2 && stat[name_end + 2] == 'S';
}

}  // namespace

void running_program::wait_for_full_console() {
  if (console_writer_fd_ < 0) throw std::logic_error("no console pipe to watch");
  for (;;) {
    pollfd room = {console_writer_fd_, POLLOUT, 0};
    // A zero timeout makes poll return 0 exactly when the pipe has no room. Full alone is not
    // enough, as the program may still be computing; full and asleep together suggest that it
    // waits to write. An ended program also stops the wait.
    const bool full = ::poll(&room, 1, 0) == 0;
    if (ended() || (full && sleeping(pid_))) break;
    ::usleep(1000);
  }
  ::close(console_writer_fd_);
  // Marks the descriptor as closed, so that finish() and the destructor do not close a number that
  // may have been reused. A second call of this method throws.
  console_writer_fd_ = -1;
}

// Takes what the pipes hold; with wait, waits until something comes first.
bool running_program::read_some(bool wait) {
  // Both pipes are watched together, so a program that fills one while the other is idle does not
  // block for good. poll skips an entry whose descriptor is -1.
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* sinks[2] = {&result_.out, &result_.err};
  if (out_fd_ < 0 && err_fd_ < 0) return false;
  // A timeout or an interrupted wait counts as still open, so callers just try again.
  if (::poll(fds, 2, wait ? -1 : 0) <= 0) return true;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    // A hang-up also leads to a read: data left in the pipe comes first, and only a read that
    // returns nothing closes this side.
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    } else {
      ::close(fds[i].fd);
      (i == 0 ? out_fd_ : err_fd_) = -1;
    }
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

std::string running_program::console_so_far() const {
  // With pipes this is only what read_some has taken so far; nothing new is read here.
  return console_file_.empty() ? result_.out : read_file(console_file_);
}

bool running_program::wait_for_console(const std::string& text) {
  if (console_file_.empty()) {
    // Searches all the output collected so far, so text split between two reads is still found.
    // False means that both pipes ended without it.
    while (result_.out.find(text) == std::string::npos) {
      if (!read_some(true)) return false;
    }
    return true;
  }
  // A console file gives no sign when it grows: look again every millisecond.
  while (read_file(console_file_).find(text) == std::string::npos) {
    // The program may have written the text between the read above and its end, so the file is
    // read once more before giving up.
    if (ended()) return read_file(console_file_).find(text) != std::string::npos;
    // Keeps the pipes drained, so that the program does not block on one of them while the file is
    // watched.
    read_some(false);
    ::usleep(1000);
  }
  return true;
}

bool running_program::ended() {
  if (pid_ <= 0) return true;
  int status;
  // WNOHANG returns 0 while the child runs. The status can be collected only once, which is why it
  // is stored at once.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -pid_;  // finish() takes the status kept here
  // A program ended by a signal has status -1 and the signal's number; one that exits has its own
  // status and signal 0.
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return true;
}

void running_program::send_signal(int signal) {
  // Once the child has been collected its number may belong to another process, so nothing is
  // sent.
  if (pid_ > 0) ::kill(pid_, signal);
}

program_result running_program::finish() {
  // This copy of the writing end would keep the pipe open, and the loop below would never see its
  // end.
  if (console_writer_fd_ >= 0) {
    ::close(console_writer_fd_);
    console_writer_fd_ = -1;
  }
  // Reading must come before waiting: a program blocked on a full pipe would not exit. The loop
  // lasts until every holder of the writing ends has closed them.
  while (read_some(true)) {
  }
  if (pid_ > 0) {
    int wait_status = 0;
    ::waitpid(pid_, &wait_status, 0);
    result_.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result_.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  }
  // A second finish() finds no open pipes and no process, and returns the same result.
  pid_ = 0;
  if (!console_file_.empty()) result_.out = read_file(console_file_);
  if (!error_file_.empty()) result_.err = read_file(error_file_);
  return result_;
}

namespace {

// Where the answers of one ctest run are kept, so that each question is put
// to the interpreter once per run of the suite rather than once per test
// process: a folder of the build named after that ctest's process. None when
// the tests run outside ctest.
std::filesystem::path answers_of_this_run() {
  const pid_t parent = ::getppid();
  // comm ends in a newline, so only the first five characters are compared.
  const std::string parent_name =
      read_file("/proc/" + std::to_string(parent) + "/comm").substr(0, 5);
  if (parent_name != "ctest") return {};
  return std::filesystem::path(RANGEASC_EXE).parent_path() / "reader-answers" /
         std::to_string(parent);
}

std::string answer_file_name(std::string modules) {
  // "os, sys" becomes "os__sys", usable as a file name.
  for (char& c : modules) {
    if (c == ',' || c == ' ') c = '_';
  }
  return modules;
}

}  // namespace

bool python_has(const std::string& modules) {
  // An answer is looked for in this process first, then in the folder of the ctest run, and only
  // then by starting the interpreter.
  static std::map<std::string, bool> answers;
  const auto known = answers.find(modules);
  if (known != answers.end()) return known->second;
  const std::filesystem::path folder = answers_of_this_run();
  // Outside ctest the folder is empty and this is a bare file name, but the checks on folder keep
  // it from being read or written.
  const std::filesystem::path kept = folder / answer_file_name(modules);
  bool has = false;
  if (!folder.empty() && std::filesystem::exists(kept)) {
    has = read_file(kept) == "yes";
  } else {
    has = std::filesystem::exists(python) &&
          run_program(python, {"-c", "import " + modules}).status == 0;
    if (!folder.empty()) {
      // Written whole under another name first: tests in parallel may ask too.
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
      // The process number keeps parallel writers apart, and the rename within one folder replaces
      // the file in one step, so a reader sees a whole answer or none.
      const std::filesystem::path part = kept.string() + "." + std::to_string(::getpid());
      write_file(part, has ? "yes" : "no");
      std::filesystem::rename(part, kept, ignored);
    }
  }
  answers.emplace(modules, has);
  return has;
}

std::string wgs84_prj_path() {
  return (std::filesystem::path(RANGEASC_SOURCE_DIR) / "data" / "wgs84.prj").string();
}

const std::string& wgs84_prj() {
  static const std::string text = read_file(wgs84_prj_path());
  return text;
}

bool has_mount_namespaces() {
  // The tool being installed is not enough, since the system may refuse user namespaces; a trial
  // run decides.
  return std::filesystem::exists("/usr/bin/unshare") &&
         run_program("/usr/bin/unshare", {"-Urm", "/bin/true"}).status == 0;
}

bool on_path(const std::string& program) {
  const char* const path = std::getenv("PATH");
  std::string directories = path ? path : "";
  for (std::size_t start = 0; start <= directories.size();) {
    // For the last entry find gives npos, which min turns into the size; start then passes the
    // size and the loop ends. With "/bin", end is 4 and the next start 5. Empty entries are
    // skipped.
    const std::size_t end = std::min(directories.find(':', start), directories.size());
    const std::string directory = directories.substr(start, end - start);
    if (!directory.empty() &&
        ::access((std::filesystem::path(directory) / program).c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace testing_support
