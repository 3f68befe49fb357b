// The check mode (--check): reads the cell table and the three header
// records of every block the run would read, and asks every output the run
// would write for its forecast; creates, opens for writing or changes no
// file. Standard output receives a report for people, ending with the
// verdict; the run ends with the status the export would end with.
#pragma once

#include "base/run_record.h"
#include "base/run_settings.h"
#include "cells/cell_table.h"

// Runs once the cell table is loaded. Returns for status 0; stops the run
// with the export's status otherwise.
void check_run(const run_settings& settings, const cell_table& table, run_record& record);
