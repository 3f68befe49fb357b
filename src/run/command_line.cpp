#include "run/command_line.h"

#include <new>

#include "cells/range_cells.h"
#include "export/grid_export.h"
#include "platform/platform.h"
#include "run/run_end.h"
#include "run/version.h"
#include "textio/text_record.h"

namespace {

struct argument_rule {
  const char* message;
};

constexpr argument_rule argument_rules[6] = {
    {"The first parameter should be the pathway to the Brolvia files."},
    {"The second parameter should be the name of the input file to be processed."},
    {"The third parameter should be the pathway and root of the files to be created."},
    {"The fourth parameter should be the first year to be processed."},
    {"The fifth parameter should be the last year to be processed."},
    {"The sixth parameter should be number of layers to be processed."},
};

// A missing argument reads as blanks, like an argument of blanks only.
std::string_view argument(const run_state& state, std::size_t position) {
  if (position > state.arguments.size()) return {};
  return trimmed(state.arguments[position - 1]);
}

bool is_help_request(std::string_view first) { return first == "-h" || first == "help"; }

// Integer field of the given width: the first width characters of the
// trimmed argument. Blanks are skipped wherever they stand; a field of blanks
// (and at most a sign) is zero. A bad value ends the run, after the messages
// of the arguments rejected before it.
std::int32_t integer_field(std::string_view text, std::size_t width, std::size_t position,
                           const std::vector<textio::line>& messages) {
  const std::string_view field = text.substr(0, width);
  auto bad_value = [&]() {
    run_end::fail("argument " + std::to_string(position) + " (\"" + std::string(text) + "\")",
                  "bad integer in a field of " + std::to_string(width) + " characters", messages);
  };
  std::size_t i = field.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') {
    if (i + 1 == field.size()) bad_value();
    negative = field[i] == '-';
    ++i;
  }
  std::int32_t value = 0;  // at most four digits: no overflow
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c == ' ') continue;
    if (c < '0' || c > '9') bad_value();
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// A .prj holds one coordinate system, a few hundred bytes; anything near this
// size is the wrong file.
constexpr std::uint64_t largest_prj_bytes = 1024 * 1024;

// Reads the file --prj names, or returns the error-stream line saying why not.
std::string read_prj(const std::string& path, std::string& text) {
  platform::input_file file;
  if (!file.open(path)) return run_end::cannot("open the --prj file", path, file.error());
  const std::uint64_t length = file.length();
  if (length == 0) return "rangeasc: the --prj file " + path + " is empty\n";
  if (length > largest_prj_bytes) {
    return "rangeasc: the --prj file " + path +
           " is larger than 1 MiB; it should hold one coordinate system\n";
  }
  text.resize(static_cast<std::size_t>(length));
  std::size_t got = 0;
  while (got < text.size()) {
    const std::int64_t read = file.read_at(got, text.data() + got, text.size() - got);
    if (read < 0) return run_end::cannot("read the --prj file", path, file.error());
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  text.resize(got);
  return {};
}

// The options after the six arguments. Returns the error-stream lines of the
// options that cannot be used; empty when all can.
std::string read_options(run_state& state) {
  std::string refusals;
  for (std::size_t position = 7; position <= state.arguments.size(); ++position) {
    const std::string_view option = argument(state, position);
    if (option == "--plain-header") {
      state.plain_header = true;
    } else if (option == "--prj") {
      if (position == state.arguments.size()) {
        refusals += "rangeasc: --prj needs the name of a file holding the coordinate system\n";
        break;
      }
      const std::string path(argument(state, ++position));
      const std::string refusal = read_prj(path, state.prj_text);
      state.write_prj = refusal.empty();
      refusals += refusal;
    } else {
      refusals += "rangeasc: unknown option \"" + std::string(state.arguments[position - 1]) +
                  "\" (the options are --plain-header and --prj FILE, after the six arguments)\n";
    }
  }
  return refusals;
}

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

void get_parms(run_state& state) {
  run_end::active_call call("get_parms");
  std::vector<textio::line> messages;  // one per rejected argument
  auto reject = [&](std::size_t position) {
    messages.push_back({argument_rules[position - 1].message});
  };

  const std::string_view first = argument(state, 1);
  const bool help_asked = is_help_request(first);
  if (first.empty() || help_asked) {
    reject(1);
  } else {
    state.in_path = first;
    if (state.in_path.back() != '\\') state.in_path += '\\';
  }

  if (argument(state, 2).empty()) {
    reject(2);
  } else {
    state.file_name = argument(state, 2);
  }

  if (argument(state, 3).empty()) {
    reject(3);
  } else {
    state.out_path_root = argument(state, 3);
  }

  std::int32_t* const numbers[3] = {&state.start_year, &state.end_year, &state.layers};
  constexpr std::size_t widths[3] = {4, 4, 2};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t position = 4 + k;
    if (argument(state, position).empty()) {
      reject(position);
    } else {
      *numbers[k] = integer_field(argument(state, position), widths[k], position, messages);
    }
  }

  // Options are looked at only once the six arguments are known to be there.
  const std::string refusals = state.arguments.size() > 6 ? read_options(state) : std::string();
  if (!messages.empty()) {
    const bool only_help = help_asked && refusals.empty();
    run_end::stop(only_help ? run_end::exit_done : run_end::exit_stopped, std::move(messages),
                  refusals + usage_text());
  }
  if (!refusals.empty()) run_end::stop(run_end::exit_stopped, {}, refusals);
  print_summary(state);
}

std::string usage_text() {
  return "Usage: rangeasc <model directory> <model output file> <output root>\n"
         "                <first year> <last year> <layers> [--plain-header] [--prj FILE]\n"
         "rangeasc " RANGEASC_VERSION
         ": writes one ESRI ASCII grid <output root>_<YYYY>_<MM>_<L>.asc\n"
         "for every year, month and layer of the model output file, reading the cell\n"
         "table Rng_Data.vkd and the model output file from the model directory.\n"
         "  <layers>          the number of layers per month in the model output file\n"
         "Options, after the six arguments:\n"
         "  --plain-header    header lines without their lead-in blank, as GDAL and\n"
         "                    QGIS read them\n"
         "  --prj FILE        FILE's contents beside every grid as <grid>.prj\n"
         "Exit status: 0 done, 1 stopped, 2 input/output failure, 3 done from blocks\n"
         "whose year or month disagreed. See rangeasc(1).\n";
}

void get_month_string(run_state& state) {
  if (state.month < 1 || state.month > 12) return;
  state.month_string = {static_cast<char>('0' + state.month / 10),
                        static_cast<char>('0' + state.month % 10)};
}

void main_routine(run_state& state) {
  run_end::active_call call("main");
  state.echo_on = false;
  get_parms(state);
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
  } catch (const run_end::orderly_stop& stop) {
    run_end::print_lines(stop.lines);
    textio::console().flush();
    platform::write_error_stream(stop.explanation);
    platform::write_error_stream(run_end::fp_flags_note(platform::raised_fp_flags()));
    status = stop.status;
  } catch (const run_end::unhandled_failure& failure) {
    run_end::print_lines(failure.printed);
    textio::console().flush();
    platform::write_error_stream(run_end::failure_report(failure));
    status = run_end::exit_failed;
  } catch (const run_end::interruption& interruption) {
    textio::flush_console();
    platform::write_error_stream(interruption.report);
    status = run_end::exit_interrupted + interruption.signal;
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
