#include "cells/range_cells.h"

void load_range_cells(run_state&) {}
