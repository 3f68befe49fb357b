#include "export/grid_export.h"

#include <algorithm>

#include "base/run_end.h"
#include "input/model_output.h"

void export_month(const run_settings& settings, const cell_table& table, run_record& record,
                  const std::vector<std::unique_ptr<output>>& outputs, const block_position& at,
                  std::vector<float>& values) {
  run_end::active_call call("export_month");
  // A grid's header is written before the model output file is opened.
  for (const auto& out : outputs) out->before_read(at);
  values.resize(static_cast<std::size_t>(std::max(table.r_cell_cnt, 0)));
  float* const slots = values.data();
  read_block(settings, table, record, at,
             [slots](std::int32_t i, float value) { slots[i - 1] = value; });
  // Every output takes the block before any puts it out: the grids' rows are
  // formatted on their thread while the run's thread does the others' pieces.
  block_pieces meanwhile(outputs);
  for (const auto& out : outputs) out->take_block(at, values, meanwhile);
  for (const auto& out : outputs) out->put_block(at, values);
}
