// The check mode (--check): reads the cell table and the three header
// records of every block the run would read, and nothing else; creates,
// opens for writing or changes no file. Standard output receives a report
// for people, ending with the verdict; the run ends with the status the
// export would end with.
#pragma once

#include "base/run_state.h"

// Runs once the cell table is loaded. Returns for status 0; stops the run
// with the export's status otherwise.
void check_run(run_state& state);
