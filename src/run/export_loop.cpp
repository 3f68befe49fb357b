#include "run/export_loop.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "base/run_end.h"
#include "cells/range_cells.h"
#include "export/grid_export.h"
#include "export/output.h"
#include "input/layer_count.h"
#include "input/model_output.h"
#include "platform/platform.h"
#include "run/check_mode.h"
#include "run/command_line.h"
#include "run/progress_line.h"
#include "textio/text_record.h"

namespace {

void print_summary(const run_settings& settings) {
  textio::print_line({" "});
  textio::print_line(
      {"Exporting data from ", run_end::console_path(settings.in_path + settings.file_name),
       " to files named like ", settings.out_path_root, " starting with year", settings.start_year,
       "and ending with year", settings.end_year, "and including", settings.layers, " layer(s)."});
}

// Why a run that wrote every grid ends with status 3. The usual cause is a
// layer count that is not the file's: every block after the first month is
// then taken from the wrong place.
std::string out_of_sync_note(const run_settings& settings, const run_record& record) {
  const std::string grids = record.blocks_out_of_sync == 1
                                ? "1 grid was"
                                : std::to_string(record.blocks_out_of_sync) + " grids were";
  return "rangeasc: " + grids +
         " written from blocks whose year or month is not the grid's (the out-of-sync "
         "lines); check that " +
         std::to_string(settings.layers) + " is the number of layers per month in " +
         run_end::shown_path(model_output_path(settings)) + "\n";
}

// The layer counts that fit, as text: "2", "1, 2 and 4".
std::string listed(const std::vector<std::int32_t>& counts) {
  std::string text;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (k > 0) text += k + 1 == counts.size() ? " and " : ", ";
    text += std::to_string(counts[k]);
  }
  return text;
}

// The model output file's length, looked at before the first grid: nothing
// when the file cannot be opened (the first grid's read says so).
std::optional<model_output_survey> survey_run_input(const run_settings& settings,
                                                    const cell_table& table) {
  platform::input_file file;
  if (!file.open(model_output_path(settings))) return std::nullopt;
  return survey_model_output(file.length(), table.r_cell_cnt);
}

// Stops the run before its first grid when the file's own headers prove the
// layer count wrong, or the run needs blocks beyond the end of a cut file;
// says whether the headers confirm the run's count.
bool stop_if_the_file_disproves_the_run(const run_settings& settings, const cell_table& table,
                                        const model_output_survey& survey) {
  const std::string path = model_output_path(settings);
  const layer_count_finding shown = read_layer_count(path, survey, table.r_cell_cnt);
  const layer_count_verdict verdict = judge_layer_count(settings, table, survey, shown);
  const auto stop = [&] {
    run_end::stop(verdict.status, {},
                  "rangeasc: " + run_end::shown_path(path) + ": " + verdict.reason + "\n");
  };
  if (verdict.what == layer_count_verdict::kind::wrong_count) stop();
  // A first block of another cell count stops the run as it always has,
  // but before its first grid; its file is not called cut.
  if (const auto header = first_block_with_another_count(settings, table)) {
    stop_at_first_block_count(settings, table, *header);
  }
  if (verdict.what != layer_count_verdict::kind::go_on) stop();
  return shown.layers == settings.layers;
}

void warn_if_layer_count_does_not_fit(const run_settings& settings,
                                      const model_output_survey& survey) {
  if (survey.fits(settings.layers) || survey.fitting_layer_counts.empty()) return;
  const auto& counts = survey.fitting_layer_counts;
  platform::write_error_stream(
      "rangeasc: " + std::to_string(settings.layers) + " layers per month do not fit " +
      run_end::shown_path(model_output_path(settings)) + ": it holds whole years of blocks for " +
      listed(counts) + (counts.size() == 1 && counts[0] == 1 ? " layer" : " layers") +
      " per month; the sixth argument should be the file's layer count\n");
}

// The line after the report of a record the file does not hold.
std::string missing_record_afterword(const run_settings& settings, const cell_table& table,
                                     const model_output_survey& survey, std::int32_t year) {
  const std::string file = run_end::shown_path(model_output_path(settings));
  if (survey.trailing_bytes > 0) {
    return "rangeasc: " + file + " is cut: " +
           find_cut(survey, layer_count_finding{}, table.first_year, table.last_year).text() + "\n";
  }
  if (!survey.fits(settings.layers)) {
    std::string line = "rangeasc: " + std::to_string(settings.layers) +
                       " layers per month do not fit " + file + ": ";
    if (survey.fitting_layer_counts.empty()) {
      line += "it holds whole years of blocks for no layer count from 1 to 99";
    } else {
      line += "it holds whole years of blocks for " + listed(survey.fitting_layer_counts) +
              " layer(s) per month";
    }
    return line + "\n";
  }
  const std::uint64_t years = survey.years_held(settings.layers);
  return "rangeasc: the run asked for year " + std::to_string(year) + "; " + file +
         " holds the years " + std::to_string(table.first_year) + " to " +
         std::to_string(std::int64_t{table.first_year} + static_cast<std::int64_t>(years) - 1) +
         "\n";
}

void print_progress(const block_position& at) {
  textio::print_line({"Exporting layer", at.layer, "of month", at.month, "of year", at.year});
}

// Stops the run before its first file when an output cannot find the
// bytes it needs at the least where it goes, as --check foresees it; a full
// grid of a million by a million positions must not fill a small disk.
void stop_where_no_room(const std::vector<output_forecast>& forecasts) {
  for (const output_forecast& forecast : forecasts) {
    const std::optional<std::uint64_t> free = platform::free_space_for(forecast.writes_in);
    const std::uint64_t room = free ? room_needed(forecast) : 0;
    if (!free || *free >= room) continue;
    const std::string figures = forecast.name + " " + need_verb(forecast) + " " +
                                (forecast.least_bytes == forecast.bytes ? "" : "at least ") +
                                std::to_string(room) + " bytes, and " + std::to_string(*free) +
                                " bytes are free where " + where_it_goes(forecast);
    run_end::stop(run_end::exit_stopped, {{"Not enough free space: " + figures + "."}},
                  "rangeasc: not enough free space: " + figures + " (" +
                      run_end::shown_path(forecast.writes_in) + ")\n");
  }
}

void export_every_grid(const run_settings& settings, const cell_table& table, run_record& record) {
  const std::optional<model_output_survey> survey = survey_run_input(settings, table);
  if (survey && !stop_if_the_file_disproves_the_run(settings, table, *survey)) {
    warn_if_layer_count_does_not_fit(settings, *survey);
  }
  stop_where_no_room(forecast_outputs(settings, table, forecast_scope::room));
  // Made before the first block; an end before end_of_run() leaves no
  // partial cube behind.
  const std::vector<std::unique_ptr<output>> outputs = make_outputs(settings, table, record);
  std::vector<float> values;  // the block being exported
  block_position at;
  const std::int32_t last_year = settings.end_year;
  const std::uint64_t per_block = bytes_per_block(settings, table);
  progress_line progress(
      (std::int64_t{last_year} - settings.start_year + 1) * 12 * std::max(settings.layers, 0),
      progress_unit(settings), [&](std::int64_t done) {
        std::uint64_t bytes = static_cast<std::uint64_t>(done) * per_block;
        for (const auto& out : outputs) bytes += out->bytes_written();
        return bytes;
      });
  for (at.year = settings.start_year; at.year <= last_year; ++at.year) {
    for (at.month = 1; at.month <= 12; ++at.month) {
      get_month_string(at.month, at.month_string);
      const std::int32_t layers = settings.layers;
      for (at.layer = 1; at.layer <= layers; ++at.layer) {
        run_end::end_if_interrupted([&] { return interrupted_before(settings, at); });
        print_progress(at);
        try {
          export_month(settings, table, record, outputs, at, values);
        } catch (run_end::missing_record& failure) {
          if (survey)
            failure.afterword = missing_record_afterword(settings, table, *survey, at.year);
          throw;
        }
        progress.grid_done();
      }
    }
  }
  for (const auto& out : outputs) out->end_of_run();
  // Complete, but not as consistent as the header promises: status 3.
  for (const auto& out : outputs) {
    if (const auto note = out->mended_note()) record.mended_notes.push_back(*note);
  }
  progress.finish();
}

// The run's modes: each runs once the cell table is loaded.
struct run_mode {
  bool (*chosen)(const run_settings& settings);
  bool prints_summary;  // the two start-up lines
  void (*run)(const run_settings& settings, const cell_table& table, run_record& record);
};

constexpr run_mode run_modes[] = {
    {[](const run_settings& settings) { return settings.check_only; }, false, check_run},
    {[](const run_settings&) { return true; }, true, export_every_grid},
};

const run_mode& chosen_mode(const run_settings& settings) {
  for (const run_mode& mode : run_modes) {
    if (mode.chosen(settings)) return mode;
  }
  return run_modes[std::size(run_modes) - 1];
}

// The main routine: arguments, cell table, then the chosen mode. Leaves
// what the run read and did in settings, table and record.
void main_routine(run_settings& settings, cell_table& table, run_record& record) {
  run_end::active_call call("main");
  get_parms(settings);
  const run_mode& mode = chosen_mode(settings);
  if (mode.prints_summary) print_summary(settings);
  load_range_cells(settings, table);
  mode.run(settings, table, record);
}

// Every end but memory running out; that one may also happen while an end is
// reported, and is handled around this.
int run_and_report(const std::vector<std::string>& arguments) {
  platform::clear_fp_flags();
  run_settings settings;
  settings.arguments = arguments;
  cell_table table;
  run_record record;
  int status = run_end::exit_done;
  try {
    if (version_asked(arguments)) {
      textio::text_target& console = textio::console();
      textio::begin_record(console, textio::lead_in::none);
      textio::put_text(console, version_line());
      textio::end_record(console);
      return run_end::exit_done;
    }
    main_routine(settings, table, record);
    if (record.blocks_out_of_sync > 0) {
      textio::console().flush();
      platform::write_error_stream(out_of_sync_note(settings, record));
      status = run_end::exit_mended;
    }
    for (const std::string& note : record.mended_notes) {
      textio::console().flush();
      platform::write_error_stream(note);
      status = run_end::exit_mended;
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    status = run_end::print_report(run_end::report_of(std::current_exception()));
  }
  textio::flush_console();
  return status;
}

}  // namespace

int run_rangeasc(const std::vector<std::string>& arguments) {
  try {
    int status = run_and_report(arguments);
    // The grids come first: a console that failed is reported once they are done.
    if (const auto lost = run_end::console_failure_report(status)) {
      status = run_end::print_report(*lost);
    }
    return status;
  } catch (const std::bad_alloc&) {
    return run_end::end_out_of_memory();
  }
}
