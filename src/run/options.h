// The options after the six arguments, each defined once: its name, its
// argument, its lines in the usage text and what it sets. The parser, the
// usage text and the "unknown option" line all come from this one table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/run_settings.h"

struct option_definition {
  const char* name;      // as typed, "--prj"
  const char* argument;  // what follows it, "FILE"; nullptr when nothing does
  const char* help;      // for the usage text; lines after the first part with '\n'
  const char* needs;     // when the argument is missing: "--prj needs <this>"
  // Sets the option in the run state. Returns the error-stream lines that
  // refuse it (LF-terminated), empty when it can be used.
  std::string (*apply)(run_settings& state, std::string_view argument);
};

// Reads the options from argument 7 on into state. Returns the error-stream
// lines of the options that cannot be used; empty when all can.
std::string read_options(run_settings& state);

// "[--plain-header]", "[--prj FILE]", ...: one piece per option, for the
// synopsis.
std::vector<std::string> options_synopsis();
// The options' part of the usage text: one entry per option.
std::string options_help();
