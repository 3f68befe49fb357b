#include "export/grid_export.h"

void export_month(run_state&) {}
