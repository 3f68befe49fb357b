#include "support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

// Reads both pipes to their ends without letting either fill up.
void drain_pipes(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

program_result run_program(const std::string& executable,
                           const std::vector<std::string>& arguments) {
  return run_program_limited(executable, arguments, child_limits{});
}

program_result run_rangeasc_exe(const std::vector<std::string>& arguments) {
  return run_program(RANGEASC_EXE, arguments);
}

namespace {

void apply_limit(int resource, std::uint64_t value) {
  if (value == 0) return;
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  if (::setrlimit(resource, &limit) != 0) std::_Exit(126);
}

}  // namespace

program_result run_program_limited(const std::string& executable,
                                   const std::vector<std::string>& arguments,
                                   const child_limits& limits) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (limits.console_reader_gone) {
      int gone[2];
      if (::pipe(gone) != 0) std::_Exit(126);
      ::close(gone[0]);
      ::dup2(gone[1], STDOUT_FILENO);
    }
    // An ignored signal stays ignored across exec.
    if (limits.file_size != 0) std::signal(SIGXFSZ, SIG_IGN);
    apply_limit(RLIMIT_FSIZE, limits.file_size);
    apply_limit(RLIMIT_AS, limits.address_space);
    ::execv(executable.c_str(), argv.data());
    std::_Exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  program_result result;
  drain_pipes(out_pipe[0], err_pipe[0], result.out, result.err);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return result;
}

program_result run_rangeasc_exe_limited(const std::vector<std::string>& arguments,
                                        const child_limits& limits) {
  return run_program_limited(RANGEASC_EXE, arguments, limits);
}

}  // namespace testing_support
