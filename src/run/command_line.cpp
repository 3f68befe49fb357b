#include "run/command_line.h"

#include <new>

#include "cells/range_cells.h"
#include "export/grid_export.h"
#include "platform/platform.h"
#include "run/run_end.h"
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

void print_summary(const run_state& state) {
  textio::print_line({" "});
  textio::print_line({"Exporting data from ", state.in_path + state.file_name,
                      " to files named like ", state.out_path_root, " starting with year",
                      state.start_year, "and ending with year", state.end_year, "and including",
                      state.layers, " layer(s)."});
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

  if (!messages.empty()) {
    run_end::stop(help_asked ? run_end::exit_done : run_end::exit_stopped, std::move(messages));
  }
  print_summary(state);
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
        print_progress(state);
        export_month(state);
      }
    }
  }
}

int run_rangeasc(const std::vector<std::string>& arguments) {
  platform::clear_fp_flags();
  run_state state;
  state.arguments = arguments;
  int status = run_end::exit_done;
  try {
    main_routine(state);
  } catch (const run_end::orderly_stop& stop) {
    run_end::print_lines(stop.lines);
    textio::console().flush();
    platform::write_error_stream(run_end::fp_flags_note(platform::raised_fp_flags()));
    status = stop.status;
  } catch (const run_end::unhandled_failure& failure) {
    run_end::print_lines(failure.printed);
    textio::console().flush();
    platform::write_error_stream(run_end::failure_report(failure));
    status = run_end::exit_failed;
  } catch (const std::bad_alloc&) {
    textio::console().flush();
    platform::write_error_stream(
        "rangeasc: not enough memory for this input\nError termination.\n");
    status = run_end::exit_failed;
  }
  textio::console().flush();
  return status;
}
