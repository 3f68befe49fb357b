// Test support: a piece of the system run in this process with standard
// output sent to a file. It gives back what reached the console and how the
// piece ended (returned, stopped, failed or interrupted); the console lines
// an end carries are printed, as the entry point prints them.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/run_end.h"

namespace testing_support {

struct captured_run {
  std::string out;                                    // the console bytes
  std::optional<int> stop_status;                     // set after an orderly stop
  std::optional<run_end::unhandled_failure> failure;  // set after an unhandled failure
  std::optional<run_end::end_report> end;             // every end but returning
};

captured_run capture_console(const std::function<void()>& work);

}  // namespace testing_support
