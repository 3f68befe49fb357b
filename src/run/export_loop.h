// The export loop: the main routine (arguments, cell table, then every
// output of every year, month and layer, with a progress line before each)
// and the single place where every end of a run is reported.
#pragma once

#include <string>
#include <vector>

// Runs rangeasc on the arguments after the program name and returns the exit
// status. Every end of the run passes through here: pending output is written
// out and the error stream receives what the end calls for.
int run_rangeasc(const std::vector<std::string>& arguments);
