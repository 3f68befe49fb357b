#include "export/grid_export.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/run_end.h"
#include "export/model_output.h"

void export_month(run_state& state, cube_output* cube) {
  run_end::active_call call("export_month");
  std::optional<ascii_grid_writer> grid;
  if (!state.no_grids) grid.emplace();
  // The header is written before the model output file is opened.
  if (grid) grid->begin(state);
  std::vector<float>& values = state.block_values;
  values.resize(static_cast<std::size_t>(std::max(state.r_cell_cnt, 0)));
  float* const slots = values.data();
  read_block(state, [slots](std::int32_t i, float value) { slots[i - 1] = value; });
  if (grid) {
    grid->fill(state, values);
    grid->finish(state);
  }
  if (cube != nullptr) cube->put_block(state, values);
}
