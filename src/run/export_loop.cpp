#include "run/export_loop.h"

#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "base/run_end.h"
#include "cells/range_cells.h"
#include "export/grid_export.h"
#include "export/model_output.h"
#include "platform/platform.h"
#include "run/check_mode.h"
#include "run/command_line.h"
#include "textio/text_record.h"

namespace {

void print_summary(const run_state& state) {
  textio::print_line({" "});
  textio::print_line({"Exporting data from ", state.in_path + state.file_name,
                      " to files named like ", state.out_path_root, " starting with year",
                      state.start_year, "and ending with year", state.end_year, "and including",
                      state.layers, " layer(s)."});
}

// Why a run that wrote every grid ends with status 3. The usual cause is a
// layer count that is not the file's: every block after the first month is
// then taken from the wrong place.
std::string out_of_sync_note(const run_state& state) {
  const std::string grids = state.grids_out_of_sync == 1
                                ? "1 grid was"
                                : std::to_string(state.grids_out_of_sync) + " grids were";
  return "rangeasc: " + grids +
         " written from blocks whose year or month is not the grid's (the out-of-sync "
         "lines); check that " +
         std::to_string(state.layers) + " is the number of layers per month in " +
         run_end::shown_path(model_output_path(state)) + "\n";
}

// Why a run that wrote every grid ends with status 3 although its blocks
// agree: data lines that do not match the header, or cells no grid shows.
std::string inconsistent_grids_note(const run_state& state) {
  const grid_window& window = state.window;
  std::string note = "rangeasc: ";
  const bool shape_differs = !(window.columns == state.x_dim && window.rows == state.y_dim);
  if (shape_differs) {
    note += "the grids' data lines hold " + std::to_string(window.rows) + " rows of " +
            std::to_string(window.columns) + " values, but their header says " +
            std::to_string(state.y_dim) + " rows (nrows) of " + std::to_string(state.x_dim) +
            " columns (ncols); ";
  }
  note += std::to_string(state.grid_cells.outside) + " of " + std::to_string(state.r_cells.size()) +
          " cells lie outside the grids and were not written";
  if (!state.full_grid) note += "; --full-grid writes grids whose data lines match their header";
  return note + "\n";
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
std::optional<model_output_survey> survey_run_input(const run_state& state) {
  platform::input_file file;
  if (!file.open(model_output_path(state))) return std::nullopt;
  return survey_model_output(file.length(), state.r_cell_cnt);
}

void warn_if_layer_count_does_not_fit(const run_state& state, const model_output_survey& survey) {
  if (survey.fits(state.layers) || survey.fitting_layer_counts.empty()) return;
  const auto& counts = survey.fitting_layer_counts;
  platform::write_error_stream(
      "rangeasc: " + std::to_string(state.layers) + " layers per month do not fit " +
      run_end::shown_path(model_output_path(state)) + ": it holds whole years of blocks for " +
      listed(counts) + (counts.size() == 1 && counts[0] == 1 ? " layer" : " layers") +
      " per month; the sixth argument should be the file's layer count\n");
}

// The line after the report of a record the file does not hold.
std::string missing_record_afterword(const run_state& state, const model_output_survey& survey) {
  const std::string file = run_end::shown_path(model_output_path(state));
  if (!survey.fits(state.layers)) {
    std::string line =
        "rangeasc: " + std::to_string(state.layers) + " layers per month do not fit " + file + ": ";
    if (survey.fitting_layer_counts.empty()) {
      line += "it holds whole years of blocks for no layer count from 1 to 99";
    } else {
      line += "it holds whole years of blocks for " + listed(survey.fitting_layer_counts) +
              " layer(s) per month";
    }
    return line + "\n";
  }
  const std::uint64_t years = survey.years_held(state.layers);
  return "rangeasc: the run asked for year " + std::to_string(state.year) + "; " + file +
         " holds the years " + std::to_string(state.first_year) + " to " +
         std::to_string(std::int64_t{state.first_year} + static_cast<std::int64_t>(years) - 1) +
         "\n";
}

void print_progress(const run_state& state) {
  textio::print_line(
      {"Exporting layer", state.layer, "of month", state.month, "of year", state.year});
}

}  // namespace

namespace {

void export_every_grid(run_state& state) {
  const std::optional<model_output_survey> survey = survey_run_input(state);
  if (survey) warn_if_layer_count_does_not_fit(state, *survey);
  // Made before the first grid; an end before finish() removes what it wrote.
  std::unique_ptr<cube_output> cube;
  if (!state.netcdf_path.empty()) cube = std::make_unique<cube_output>(state);
  const std::int32_t last_year = state.end_year;
  for (state.year = state.start_year; state.year <= last_year; ++state.year) {
    for (state.month = 1; state.month <= 12; ++state.month) {
      get_month_string(state);
      const std::int32_t layers = state.layers;
      for (state.layer = 1; state.layer <= layers; ++state.layer) {
        if (platform::interrupt_signal() != 0) {
          run_end::end_if_interrupted(run_end::interrupted_at::before_grid, grid_file_name(state));
        }
        print_progress(state);
        try {
          export_month(state, cube.get());
        } catch (run_end::missing_record& failure) {
          if (survey) failure.afterword = missing_record_afterword(state, *survey);
          throw;
        }
      }
    }
  }
  if (cube) cube->finish();
}

// The run's modes: each runs once the cell table is loaded.
struct run_mode {
  bool (*chosen)(const run_state& state);
  bool prints_summary;  // the two start-up lines
  void (*run)(run_state& state);
};

constexpr run_mode run_modes[] = {
    {[](const run_state& state) { return state.check_only; }, false, check_run},
    {[](const run_state&) { return true; }, true, export_every_grid},
};

const run_mode& chosen_mode(const run_state& state) {
  for (const run_mode& mode : run_modes) {
    if (mode.chosen(state)) return mode;
  }
  return run_modes[std::size(run_modes) - 1];
}

}  // namespace

void main_routine(run_state& state) {
  run_end::active_call call("main");
  get_parms(state);
  const run_mode& mode = chosen_mode(state);
  if (mode.prints_summary) print_summary(state);
  load_range_cells(state);
  mode.run(state);
}

namespace {

// Every end but memory running out; that one may also happen while an end is
// reported, and is handled around this.
int run_and_report(const std::vector<std::string>& arguments) {
  platform::clear_fp_flags();
  run_state state;
  state.arguments = arguments;
  int status = run_end::exit_done;
  try {
    if (version_asked(arguments)) {
      textio::text_target& console = textio::console();
      textio::begin_record(console, textio::lead_in::none);
      textio::put_text(console, version_line());
      textio::end_record(console);
      return run_end::exit_done;
    }
    main_routine(state);
    if (!state.check_only && state.grids_out_of_sync > 0) {
      textio::console().flush();
      platform::write_error_stream(out_of_sync_note(state));
      status = run_end::exit_mended;
    }
    if (!state.check_only && !state.no_grids && !grids_match_header(state)) {
      textio::console().flush();
      platform::write_error_stream(inconsistent_grids_note(state));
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
