#include "support/console_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "support/files.h"
#include "textio/text_record.h"

namespace testing_support {

namespace {

// Standard output back where it was however the work ends, so that an
// exception the capture does not expect reaches the test's own output.
class console_to_file {
 public:
  explicit console_to_file(const std::string& path) {
    textio::console().flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
  }
  ~console_to_file() {
    textio::console().flush();
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  console_to_file(const console_to_file&) = delete;
  console_to_file& operator=(const console_to_file&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

captured_run capture_console(const std::function<void()>& work) {
  temp_dir dir;
  const std::string path = dir.prefix() + "console.txt";
  captured_run result;
  {
    const console_to_file redirected(path);
    try {
      work();
    } catch (const run_end::unhandled_failure& failure) {
      result.failure = failure;
      result.end = run_end::report_of(std::current_exception());
    } catch (...) {
      // Every other end of the run; report_of throws anything else on.
      result.end = run_end::report_of(std::current_exception());
    }
    if (result.end) {
      run_end::print_lines(result.end->console);
      if (result.end->ending == run_end::end_report::kind::stopped) {
        result.stop_status = result.end->status;
      }
    }
  }
  result.out = read_file(path);
  return result;
}

}  // namespace testing_support
