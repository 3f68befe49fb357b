#include "support/console_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "support/program.h"
#include "textio/text_record.h"

namespace testing_support {

captured_run capture_console(const std::function<void()>& work) {
  temp_dir dir;
  const std::string path = dir.prefix() + "console.txt";
  textio::console().flush();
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
  result.out = read_file(path);
  return result;
}

}  // namespace testing_support
