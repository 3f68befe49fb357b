// The command line and the export loop: the six positional arguments, the
// start-up summary, and one grid per year, month and layer.
#pragma once

#include <string>
#include <vector>

#include "run/run_state.h"

// Fills the six settings from state.arguments, or prints one message per
// unusable argument and stops the run.
void get_parms(run_state& state);
// Sets month_string from month; any other month leaves it unchanged.
void get_month_string(run_state& state);
// The main routine: arguments, cell table, then the export loop.
void main_routine(run_state& state);

// Runs rangeasc on the arguments after the program name and returns the exit
// status. Every end of the run passes through here: pending output is written
// out and the error stream receives what the end calls for.
int run_rangeasc(const std::vector<std::string>& arguments);
