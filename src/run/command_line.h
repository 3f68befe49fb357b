// The command line and the export loop: the six positional arguments and the
// options after them, the start-up summary, and one grid per year, month and
// layer.
#pragma once

#include <string>
#include <vector>

#include "run/run_state.h"

// Fills the six settings and the options from state.arguments, or stops the
// run: one console message per unusable argument, one error-stream line per
// unusable option.
void get_parms(run_state& state);
// The usage synopsis for the error stream: how to call the program, its
// version and its options.
std::string usage_text();
// Sets month_string from month; any other month leaves it unchanged.
void get_month_string(run_state& state);
// The main routine: arguments, cell table, then the export loop.
void main_routine(run_state& state);

// Runs rangeasc on the arguments after the program name and returns the exit
// status. Every end of the run passes through here: pending output is written
// out and the error stream receives what the end calls for.
int run_rangeasc(const std::vector<std::string>& arguments);
