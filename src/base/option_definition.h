// One option of the command line, as a row of a table: the run keeps a table
// of its own options and every output one of the options it takes. The
// parser, the usage text, the "unknown option" line and the man page's check
// read the rows.
#pragma once

#include <string>
#include <string_view>

#include "base/run_settings.h"

// A value as a message quotes it, on one line: a control character shows as
// its escape ("\n", "\x01").
std::string quoted(std::string_view value);

struct option_definition {
  const char* name;      // as typed, "--prj"
  const char* argument;  // what follows it, "FILE"; nullptr when nothing does
  const char* help;      // for the usage text; lines after the first part with '\n'
  const char* needs;     // when the argument is missing: "--prj needs <this>"
  // Sets the option in the run state. Returns the error-stream lines that
  // refuse it (LF-terminated), empty when it can be used.
  std::string (*apply)(run_settings& state, std::string_view argument);
};
