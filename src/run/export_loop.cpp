#include "run/export_loop.h"

#include <new>

#include "base/run_end.h"
#include "cells/range_cells.h"
#include "export/grid_export.h"
#include "platform/platform.h"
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
         std::to_string(state.layers) + " is the number of layers per month in " + state.in_path +
         state.file_name + "\n";
}

void print_progress(const run_state& state) {
  textio::print_line(
      {"Exporting layer", state.layer, "of month", state.month, "of year", state.year});
}

}  // namespace

void main_routine(run_state& state) {
  run_end::active_call call("main");
  state.echo_on = false;
  get_parms(state);
  print_summary(state);
  load_range_cells(state);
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
        export_month(state);
      }
    }
  }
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
    main_routine(state);
    if (state.grids_out_of_sync > 0) {
      textio::console().flush();
      platform::write_error_stream(out_of_sync_note(state));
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
    return run_and_report(arguments);
  } catch (const std::bad_alloc&) {
    return run_end::end_out_of_memory();
  }
}
