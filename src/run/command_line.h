// The command line: the six positional arguments and the options among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_settings.h"

// Fills the six settings and the options from state.arguments, or stops the
// run: one console message per unusable argument, one error-stream line per
// unusable option. --help among them prints the usage on the console and
// ends the run with status 0.
void get_parms(run_settings& state);
// The usage synopsis for the error stream: how to call the program, its
// version and its options.
std::string usage_text();
// True when --help stands among the arguments before any "--": the usage
// goes to standard output and the run ends with status 0.
bool help_asked(const std::vector<std::string>& arguments);
// True when the only argument is --version; version_line() is what it prints.
bool version_asked(const std::vector<std::string>& arguments);
std::string version_line();
// Sets month_string from month; any other month leaves it unchanged.
void get_month_string(std::int32_t month, std::string& month_string);
