// Grid export: turns the block of the current year, month and layer into one
// ESRI ASCII grid file.
#pragma once

#include "run/run_state.h"

void export_month(run_state& state);
