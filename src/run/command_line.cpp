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

void print_line(std::string_view text) {
  textio::begin_record(textio::console());
  textio::put_text(text);
  textio::end_record();
}

// A missing argument reads as blanks, like an argument of blanks only.
std::string_view argument(const run_state& state, std::size_t position) {
  if (position > state.arguments.size()) return {};
  return trimmed(state.arguments[position - 1]);
}

bool is_help_request(std::string_view first) { return first == "-h" || first == "help"; }

// Integer field of the given width: the first width characters of the
// trimmed argument. Blanks are skipped wherever they stand; a field of blanks
// (and at most a sign) is zero.
std::int32_t integer_field(std::string_view text, std::size_t width, std::size_t position) {
  const std::string_view field = text.substr(0, width);
  auto bad_value = [&]() {
    run_end::fail("argument " + std::to_string(position) + " (\"" + std::string(text) + "\")",
                  "bad integer in a field of " + std::to_string(width) + " characters");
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
  print_line(" ");
  textio::begin_record(textio::console());
  textio::put_text("Exporting data from ");
  textio::put_text(std::string(trimmed(state.in_path)) + std::string(trimmed(state.file_name)));
  textio::put_text(" to files named like ");
  textio::put_text(trimmed(state.out_path_root));
  textio::put_text(" starting with year");
  textio::put_integer(state.start_year);
  textio::put_text("and ending with year");
  textio::put_integer(state.end_year);
  textio::put_text("and including");
  textio::put_integer(state.layers);
  textio::put_text(" layer(s).");
  textio::end_record();
}

void print_progress(const run_state& state) {
  textio::begin_record(textio::console());
  textio::put_text("Exporting layer");
  textio::put_integer(state.layer);
  textio::put_text("of month");
  textio::put_integer(state.month);
  textio::put_text("of year");
  textio::put_integer(state.year);
  textio::end_record();
}

}  // namespace

void get_parms(run_state& state) {
  run_end::active_call call("get_parms");
  bool rejected = false;
  auto reject = [&](std::size_t position) {
    print_line(argument_rules[position - 1].message);
    rejected = true;
  };

  const std::string_view first = argument(state, 1);
  const bool help_asked = is_help_request(first);
  if (first.empty() || help_asked) {
    reject(1);
  } else {
    std::string directory(first);
    if (directory.back() != '\\') directory += '\\';
    state.in_path = fixed_text(directory, path_field_width);
  }

  if (argument(state, 2).empty()) {
    reject(2);
  } else {
    state.file_name = fixed_text(argument(state, 2), name_field_width);
  }

  if (argument(state, 3).empty()) {
    reject(3);
  } else {
    state.out_path_root = fixed_text(argument(state, 3), path_field_width);
  }

  std::int32_t* const numbers[3] = {&state.start_year, &state.end_year, &state.layers};
  constexpr std::size_t widths[3] = {4, 4, 2};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t position = 4 + k;
    if (argument(state, position).empty()) {
      reject(position);
    } else {
      *numbers[k] = integer_field(argument(state, position), widths[k], position);
    }
  }

  if (rejected) run_end::stop(help_asked ? run_end::exit_done : run_end::exit_stopped);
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
    textio::console().flush();
    platform::write_error_stream(run_end::fp_flags_note(platform::raised_fp_flags()));
    status = stop.status;
  } catch (const run_end::unhandled_failure& failure) {
    textio::console().flush();
    platform::write_error_stream(run_end::failure_report(failure));
    status = run_end::exit_failed;
  } catch (const std::bad_alloc&) {
    textio::console().flush();
    platform::write_error_stream("rangeasc: not enough memory for this input\nError termination.\n");
    status = run_end::exit_failed;
  }
  textio::console().flush();
  return status;
}
