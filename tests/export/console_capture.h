// Test support for the export: runs a piece of the system in this process
// with standard output sent to a file, and gives back what it printed and how
// it ended (returned, stopped or failed).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "run/run_end.h"
#include "support/program.h"
#include "textio/text_record.h"

namespace export_testing {

struct captured_run {
  std::string out;
  std::optional<int> stop_status;                     // set after an orderly stop
  std::optional<run_end::unhandled_failure> failure;  // set after an unhandled failure
};

inline captured_run capture_console(const std::function<void()>& work) {
  testing_support::temp_dir dir;
  const std::string path = dir.prefix() + "console.txt";
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  captured_run result;
  try {
    work();
  } catch (const run_end::orderly_stop& stop) {
    run_end::print_lines(stop.lines);
    result.stop_status = stop.status;
  } catch (const run_end::unhandled_failure& failure) {
    run_end::print_lines(failure.printed);
    result.failure = failure;
  }
  textio::console().flush();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  result.out = testing_support::read_file(path);
  return result;
}

}  // namespace export_testing
