#include "export/grid_export.h"

#include <algorithm>
#include <vector>

#include "base/run_end.h"
#include "export/model_output.h"

void export_month(run_state& state) {
  run_end::active_call call("export_month");
  ascii_grid_writer grid;
  // The header is written before the model output file is opened.
  grid.begin(state);
  std::vector<float>& values = state.block_values;
  values.resize(static_cast<std::size_t>(std::max(state.r_cell_cnt, 0)));
  float* const slots = values.data();
  read_block(state, [slots](std::int32_t i, float value) { slots[i - 1] = value; });
  grid.fill(state, state.block_values);
  grid.finish(state);
}
