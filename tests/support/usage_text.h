// The usage text as the tests expect to see it, cut and converted from the
// program's own.
#pragma once

#include <string>

#include "run/command_line.h"

namespace testing_support {

// The lines of the usage that show how to call the program.
inline std::string usage_synopsis() {
  const std::string usage = usage_text();
  return usage.substr(0, usage.find("       rangeasc --help | --version\n"));
}

// The usage as --help prints it on the console: each line ended by CR LF.
inline std::string usage_on_console() {
  std::string text;
  for (const char c : usage_text()) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

}  // namespace testing_support
