// Fuzz target: the command line. The input, split at NUL bytes, is an
// argument vector of up to eight arguments, handed to get_parms; options may
// stand anywhere among them, and "--" ends them. Every input must end in one of three ways: the
// settings filled, an orderly stop after the messages, or an unhandled
// failure on a bad year or layer field. The outcome and the numbers read are
// compared with a small independent model of the argument rules. Whether a
// --prj file can be read depends on the file system, so after --prj both the
// model's outcome and a stop with status 1 are accepted. The options here
// follow the option table in src/run/options.cpp.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "base/run_settings.h"
#include "fuzz_support.h"
#include "run/command_line.h"
#include "run/options.h"

namespace {

constexpr std::size_t most_arguments = 8;

std::vector<std::string> split_arguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      arguments.back() += static_cast<char>(data[i]);
    } else if (arguments.size() == most_arguments) {
      break;
    } else {
      arguments.emplace_back();
    }
  }
  return arguments;
}

std::string_view without_trailing_blanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// The integer field of a width: nullopt for a bad value.
std::optional<std::int32_t> model_integer_field(std::string_view argument, std::size_t width) {
  const std::string_view field = without_trailing_blanks(argument).substr(0, width);
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i == field.size()) return 0;
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') {
    if (i + 1 == field.size()) return std::nullopt;
    negative = field[i] == '-';
    ++i;
  }
  std::int32_t value = 0;
  for (; i < field.size(); ++i) {
    if (field[i] == ' ') continue;
    if (field[i] < '0' || field[i] > '9') return std::nullopt;
    value = value * 10 + (field[i] - '0');
  }
  return negative ? -value : value;
}

enum class ending { filled, stopped, failed };

struct expected_outcome {
  ending how = ending::filled;
  int stop_status = 0;
  std::int32_t numbers[3] = {0, 0, 0};
  bool plain_header = false;
  bool prj_given = false;  // an option whose file or name may stop the run with status 1
  std::string first;       // the first of the six, wherever it stood
};

// The options this model knows, and whether each takes an argument: checked
// against the program's option tables, so that a new option fails the
// target until the model learns it.
struct known_option {
  std::string_view name;
  bool takes_argument;
};
constexpr known_option known_options[] = {
    {"--plain-header", false},
    {"--prj", true},
    {"--gis", false},
    {"--full-grid", false},
    {"--check", false},
    {"--netcdf", true},
    {"--netcdf-variable", true},
    {"--no-grids", false},
    {"--units", true},
    {"--long-name", true},
    {"--standard-name", true},
    {"--layer-names", true},
    {"--cog", false},
    {"--summary", true},
    {"--summary-by", true},
    {"--series", true},
    {"--cells", true},
    {"--points", true},
};

bool takes_argument(std::string_view option) {
  for (const known_option& known : known_options) {
    if (known.name == option) return known.takes_argument;
  }
  return false;
}

// The arguments as the rules read them. Options may stand anywhere; "--"
// ends them. The six come first, then the options with their values in the
// order given; what else follows the sixth is refused.
struct model_arguments {
  std::vector<std::string> list;  // the six, padded with empty ones, then the options
  bool end_marker_first = false;
  bool help = false;    // --help anywhere before the first "--", even as a value
  bool extras = false;  // more than six arguments that are no option
};

model_arguments model_in_order(const std::vector<std::string>& given) {
  model_arguments ordered;
  std::vector<std::string> six;
  std::vector<std::string> options;
  bool ended = false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string_view typed = without_trailing_blanks(given[i]);
    if (!ended && typed == "--") {
      ended = true;
      ordered.end_marker_first = six.empty();
      continue;
    }
    const bool option = !ended && typed.size() > 2 && typed.substr(0, 2) == "--";
    if (!option) {
      if (six.size() < 6) {
        six.push_back(given[i]);
      } else {
        ordered.extras = true;
      }
      continue;
    }
    options.push_back(given[i]);
    if (takes_argument(typed) && i + 1 < given.size()) {
      options.push_back(given[++i]);
    }
  }
  for (const std::string& typed : given) {
    if (without_trailing_blanks(typed) == "--") break;
    if (without_trailing_blanks(typed) == "--help") ordered.help = true;
  }
  ordered.list = std::move(six);
  ordered.list.resize(6);
  ordered.list.insert(ordered.list.end(), options.begin(), options.end());
  return ordered;
}

expected_outcome model_get_parms(const std::vector<std::string>& given) {
  const model_arguments ordered = model_in_order(given);
  if (ordered.help) {
    expected_outcome outcome;
    outcome.how = ending::stopped;
    outcome.stop_status = run_end::exit_done;
    return outcome;
  }
  const std::vector<std::string>& arguments = ordered.list;
  auto argument = [&](std::size_t position) -> std::string_view {
    if (position > arguments.size()) return {};
    return without_trailing_blanks(arguments[position - 1]);
  };
  expected_outcome outcome;
  outcome.first = arguments[0];
  bool rejected = false;
  const bool help = !ordered.end_marker_first && (argument(1) == "-h" || argument(1) == "help");
  if (argument(1).empty() || help) rejected = true;
  if (argument(2).empty() || argument(3).empty()) rejected = true;
  constexpr std::size_t widths[3] = {4, 4, 2};
  for (std::size_t k = 0; k < 3; ++k) {
    if (argument(4 + k).empty()) {
      rejected = true;
      continue;
    }
    const auto number = model_integer_field(argument(4 + k), widths[k]);
    if (!number) {
      outcome.how = ending::failed;
      return outcome;
    }
    outcome.numbers[k] = *number;
  }
  // Numbers a run cannot use, once all six arguments are there.
  bool number_refused = false;
  if (!rejected) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (argument(4 + k).size() > widths[k]) number_refused = true;
    }
    if (!number_refused) {
      number_refused = outcome.numbers[0] > outcome.numbers[1] || outcome.numbers[2] < 1;
    }
  }
  bool option_refused = number_refused || ordered.extras;
  bool netcdf = false;
  bool needs_netcdf = false;
  bool no_grids = false;
  bool cog = false;
  bool summary = false;
  bool summary_by = false;
  bool series = false;
  bool cell_list = false;
  bool point_list = false;
  for (std::size_t position = 7; position <= arguments.size(); ++position) {
    const std::string_view option = argument(position);
    // What the cube's data are: each needs --netcdf (or --cog, whose band
    // they describe too).
    const bool describes_cube = option == "--netcdf-variable" || option == "--units" ||
                                option == "--long-name" || option == "--standard-name" ||
                                option == "--layer-names";
    // The series' cells: one list or the other, and --series with it.
    const bool names_cells = option == "--cells" || option == "--points";
    const bool takes_file = option == "--prj" || option == "--netcdf" || option == "--summary" ||
                            option == "--series" || names_cells || describes_cube;
    if (option == "--full-grid" || option == "--check") {
      continue;
    } else if (option == "--cog") {
      cog = true;
    } else if (option == "--plain-header") {
      outcome.plain_header = true;
    } else if (option == "--gis") {
      // The three options a GIS needs, WGS 84 among them.
      outcome.plain_header = true;
      outcome.prj_given = true;
    } else if (option == "--no-grids") {
      needs_netcdf = true;
      no_grids = true;
    } else if (option == "--summary-by" && position < arguments.size()) {
      const std::string_view keys = argument(++position);
      summary_by = true;
      if (keys != "zone" && keys != "range-type" && keys != "zone,range-type") {
        option_refused = true;
      }
    } else if (takes_file && position < arguments.size()) {
      ++position;
      if (argument(position).empty()) {
        option_refused = true;
        continue;
      }
      // Whether the file can be read, the library loaded or the name held
      // is the program's to find out: a stop with status 1 is accepted.
      outcome.prj_given = true;
      netcdf = netcdf || option == "--netcdf";
      summary = summary || option == "--summary";
      needs_netcdf = needs_netcdf || describes_cube;
      series = series || option == "--series";
      cell_list = cell_list || option == "--cells";
      point_list = point_list || option == "--points";
    } else {
      option_refused = true;
    }
  }
  if (needs_netcdf && !netcdf && !cog) option_refused = true;
  if (summary_by && !summary) option_refused = true;
  // Whether a list can be read is the program's to find out (prj_given);
  // without its partner each is refused.
  if (cell_list && point_list) option_refused = true;
  if (series != (cell_list || point_list)) option_refused = true;
  // A root ending in a folder separator names grids without a start of
  // their names; with --no-grids no grid is named after it, unless the
  // GeoTIFFs are.
  const std::string_view root = argument(3);
  if (!rejected && (!no_grids || cog) && (root.back() == '/' || root.back() == '\\')) {
    option_refused = true;
  }
  if (rejected || option_refused) {
    outcome.how = ending::stopped;
    outcome.stop_status = help && !option_refused ? run_end::exit_done : run_end::exit_stopped;
  }
  return outcome;
}

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "command line: %s\n", what);
  std::abort();
}

void check_filled(const run_settings& state, const expected_outcome& expected) {
  const std::int32_t got[3] = {state.start_year, state.end_year, state.layers};
  for (int k = 0; k < 3; ++k) {
    if (got[k] != expected.numbers[k]) broken("a year or layer field reads another number");
  }
  if (state.start_year < -999 || state.start_year > 9999 || state.layers < 1 || state.layers > 99 ||
      state.start_year > state.end_year) {
    broken("a number wider than its field");
  }
  if (state.plain_header != expected.plain_header) broken("--plain-header read wrongly");
  if (state.write_prj && !expected.prj_given) broken("a .prj due without --prj");
  const std::string_view first = without_trailing_blanks(expected.first);
  if (state.in_path.substr(0, first.size()) != first)
    broken("in_path does not begin with the first of the six");
  if (state.in_path.back() != '\\') broken("in_path does not end in a backslash");
  for (const std::string* setting : {&state.in_path, &state.file_name, &state.out_path_root}) {
    if (without_trailing_blanks(*setting).size() != setting->size()) {
      broken("a setting kept with trailing blanks");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_console();
  return 0;
}

void check_the_model_knows_every_option() {
  const std::vector<const option_definition*> rows = every_option();
  if (rows.size() != std::size(known_options)) broken("the option tables and the model differ");
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k]->name != known_options[k].name ||
        (rows[k]->argument != nullptr) != known_options[k].takes_argument) {
      broken("an option of the tables that the model does not know");
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool checked = (check_the_model_knows_every_option(), true);
  static_cast<void>(checked);
  const std::vector<std::string> arguments = split_arguments(data, size);
  const expected_outcome expected = model_get_parms(arguments);
  run_settings state;
  state.arguments = arguments;
  try {
    get_parms(state);
    if (expected.how != ending::filled) broken("arguments accepted that must not be");
    check_filled(state, expected);
  } catch (const run_end::orderly_stop& stop) {
    const bool prj_refused = expected.prj_given && stop.status == run_end::exit_stopped;
    if (expected.how != ending::stopped && !prj_refused)
      broken("an orderly stop where none is due");
    if (stop.status != expected.stop_status && !prj_refused) broken("the stop's exit status");
    if (stop.status != run_end::exit_done && stop.explanation.empty()) {
      broken("a failing stop that leaves the error stream silent");
    }
  } catch (const run_end::unhandled_failure& failure) {
    if (expected.how != ending::failed) broken("an unhandled failure where none is due");
    if (failure.file.empty() || failure.failure.empty()) broken("a failure that names nothing");
    if (run_end::failure_report(failure).empty()) broken("an empty failure report");
  }
  return 0;
}
