// The table of a run's outputs: the one place where outputs are listed and
// made. A new output is a pair of files (its class and its forecast) and one
// line here, chosen by its option.
#include <iterator>

#include "export/ascii_grid.h"
#include "export/cog_output.h"
#include "export/cube_output.h"
#include "export/output.h"
#include "export/summary_output.h"

namespace {

template <typename Output>
std::unique_ptr<output> make(const run_settings& settings, const cell_table& table,
                             run_record& record) {
  return std::make_unique<Output>(settings, table, record);
}

struct output_kind {
  bool (*chosen)(const run_settings& settings);
  std::unique_ptr<output> (*make)(const run_settings&, const cell_table&, run_record&);
  output_forecast (*forecast)(const run_settings&, const cell_table&);
};

// In the order each block is handed to them.
constexpr output_kind output_kinds[] = {
    {[](const run_settings& s) { return !s.no_grids; }, make<ascii_grid_output>,
     forecast_ascii_grids},
    {[](const run_settings& s) { return !s.netcdf_path.empty(); }, make<cube_output>,
     forecast_cube},
    {[](const run_settings& s) { return s.cog; }, make<cog_output>, forecast_cogs},
    {[](const run_settings& s) { return !s.summary_path.empty(); }, make<summary_output>,
     forecast_summary},
};

}  // namespace

std::vector<std::unique_ptr<output>> make_outputs(const run_settings& settings,
                                                  const cell_table& table, run_record& record) {
  std::vector<std::unique_ptr<output>> outputs;
  for (const output_kind& kind : output_kinds) {
    if (kind.chosen(settings)) outputs.push_back(kind.make(settings, table, record));
  }
  return outputs;
}

std::vector<output_forecast> forecast_outputs(const run_settings& settings,
                                              const cell_table& table) {
  std::vector<output_forecast> forecasts;
  for (const output_kind& kind : output_kinds) {
    if (kind.chosen(settings)) forecasts.push_back(kind.forecast(settings, table));
  }
  return forecasts;
}
