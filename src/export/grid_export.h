// Grid export: turns the block at one year, month and layer into every
// output of the run. The block is read once and handed to each output.
#pragma once

#include <memory>
#include <vector>

#include "export/output.h"

// Tells every output that the block at `at` is next, reads it into values
// (value i - 1 for cell i) and hands it to every output, or ends the run.
void export_month(const run_settings& settings, const cell_table& table, run_record& record,
                  const std::vector<std::unique_ptr<output>>& outputs, const block_position& at,
                  std::vector<float>& values);
