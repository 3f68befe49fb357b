#include "support/console_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "support/files.h"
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
  } catch (const run_end::unhandled_failure& failure) {
    result.failure = failure;
    result.end = run_end::report_of(std::current_exception());
  } catch (...) {
    result.end = run_end::report_of(std::current_exception());
  }
  if (result.end) {
    run_end::print_lines(result.end->console);
    if (result.end->ending == run_end::end_report::kind::stopped) {
      result.stop_status = result.end->status;
    }
  }
  textio::console().flush();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  result.out = read_file(path);
  return result;
}

}  // namespace testing_support
