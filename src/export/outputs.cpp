// The table of a run's output kinds: the one place where outputs are listed.
// A new output is a pair of files (its class and its driver record), one row
// here and one line in CMakeLists.txt.
#include <iterator>
#include <memory>

#include "export/ascii_grid.h"
#include "export/cog_output.h"
#include "export/cube_output.h"
#include "export/output.h"
#include "export/series_output.h"
#include "export/start_up_work.h"
#include "export/summary_output.h"
#include "platform/platform.h"

namespace {

// In the order each block is handed to them; the first chosen one names an
// interrupt between blocks and the check's verdict.
const output_driver* const output_drivers[] = {
    &ascii_grid_driver, &cube_driver, &cog_driver, &summary_driver, &series_driver,
};

template <typename Each>
void each_chosen(const run_settings& settings, Each&& each) {
  for (const output_driver* driver : output_drivers) {
    if (driver->chosen(settings)) each(*driver);
  }
}

const output_driver& first_chosen(const run_settings& settings) {
  for (const output_driver* driver : output_drivers) {
    if (driver->chosen(settings)) return *driver;
  }
  return *output_drivers[0];
}

}  // namespace

bool block_pieces::next() noexcept {
  for (; at_ < outputs_.size(); ++at_) {
    if (outputs_[at_]->next_piece()) return true;
  }
  return false;
}

namespace {
std::uint64_t whole_units(std::uint64_t bytes, std::uint64_t unit) {
  return (bytes + unit - 1) / unit * unit;
}
}  // namespace

std::uint64_t room_needed(const output_forecast& forecast) {
  if (forecast.least_bytes == 0) return 0;
  const std::uint64_t unit = platform::allocation_unit_for(forecast.writes_in).value_or(1);
  if (forecast.in_place.empty()) return whole_units(forecast.least_bytes, unit) + unit;
  std::uint64_t taken = 0;
  std::uint64_t given_back = 0;
  bool new_entry = false;
  for (const output_forecast::planned_file& file : forecast.in_place) {
    taken += whole_units(file.bytes, unit);
    platform::input_file replaced;
    if (replaced.open(file.path)) {
      given_back += whole_units(replaced.length(), unit);
    } else {
      new_entry = true;
    }
  }
  if (new_entry) taken += unit;
  return taken > given_back ? taken - given_back : 0;
}

std::string where_it_goes(const output_forecast& forecast) {
  return forecast.one_file ? "it goes" : "they go";
}

std::string need_verb(const output_forecast& forecast) {
  return forecast.one_file ? "needs" : "need";
}

std::vector<std::span<const option_definition>> output_option_tables() {
  std::vector<std::span<const option_definition>> tables;
  for (const output_driver* driver : output_drivers) tables.push_back(driver->options);
  return tables;
}

std::string no_option_refusals(const run_settings&, bool) { return {}; }

std::string output_option_refusals(const run_settings& settings) {
  std::string lines;
  bool data_described = false;
  each_chosen(settings, [&](const output_driver& driver) {
    data_described = data_described || driver.describes_the_data;
  });
  for (const output_driver* driver : output_drivers) {
    lines += driver->option_refusals(settings, data_described);
  }
  return lines;
}

std::string output_option_warnings(const run_settings& settings) {
  std::string lines;
  for (const output_driver* driver : output_drivers) lines += driver->option_warnings(settings);
  return lines;
}

std::string output_argument_refusals(const run_settings& settings) {
  // The first output that refuses them says why: outputs named after the
  // same root refuse it alike.
  std::string lines;
  each_chosen(settings, [&](const output_driver& driver) {
    if (lines.empty()) lines = driver.argument_refusals(settings);
  });
  return lines;
}

std::vector<std::unique_ptr<output>> make_outputs(const run_settings& settings,
                                                  const cell_table& table, run_record& record) {
  // A second core goes to an output that can use one only when no output
  // keeps a thread of its own busy: three busy threads on two cores are
  // slower than two.
  bool threads_kept = false;
  each_chosen(settings, [&](const output_driver& driver) { threads_kept |= driver.keeps_thread; });
  const bool spare_core = !threads_kept && platform::usable_cores() > 1;
  // The outputs that give it work keep it; it goes with the last of them.
  const auto start_up = std::make_shared<start_up_work>(spare_core);
  std::vector<std::unique_ptr<output>> outputs;
  each_chosen(settings, [&](const output_driver& driver) {
    outputs.push_back(driver.make(settings, table, record, spare_core, start_up));
  });
  return outputs;
}

std::vector<output_forecast> forecast_outputs(const run_settings& settings, const cell_table& table,
                                              forecast_scope scope) {
  std::vector<output_forecast> forecasts;
  each_chosen(settings, [&](const output_driver& driver) {
    forecasts.push_back(driver.forecast(settings, table, scope));
  });
  return forecasts;
}

const char* progress_unit(const run_settings& settings) {
  return first_chosen(settings).counted_as;
}

std::uint64_t bytes_per_block(const run_settings& settings, const cell_table& table) {
  std::uint64_t bytes = 0;
  each_chosen(settings, [&](const output_driver& driver) {
    bytes += driver.bytes_per_block(settings, table);
  });
  return bytes;
}

std::string interrupted_before(const run_settings& settings, const block_position& at) {
  return first_chosen(settings).interrupted_before(settings, at);
}

std::string outputs_written(const run_settings& settings) {
  std::string written;
  for (const output_driver* driver : output_drivers) {
    if (!driver->chosen(settings) || driver->written == nullptr) continue;
    written += (written.empty() ? "" : " and ") + std::string(driver->written);
    if (driver->written_alone) break;
  }
  return written;
}

std::string first_output_written(const run_settings& settings) {
  return first_chosen(settings).written;
}

const char* outputs_promise(const run_settings& settings) { return first_chosen(settings).promise; }

const char* written_by_another_output(const run_settings& settings, const output_driver& self,
                                      const std::string& path) {
  // Every spelling, link and case of the name reaches the same file.
  const platform::reached_file reached(path);
  const char* found = nullptr;
  each_chosen(settings, [&](const output_driver& driver) {
    if (found != nullptr || &driver == &self) return;
    const bool names_it = !driver.each_file_name(
        settings, [&](const std::string& name) { return !reached.reached_by(name); });
    if (names_it) found = driver.files_are;
  });
  return found;
}
