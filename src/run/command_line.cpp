#include "run/command_line.h"

#include <new>

#include "base/run_end.h"
#include "base/version.h"
#include "export/output.h"
#include "platform/platform.h"
#include "run/options.h"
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

// The arguments as the rules read them: the six in their order, then the
// options in the order given, then whatever followed the sixth and is no
// option (refused as an unknown option, as when options came last).
struct ordered_arguments {
  std::vector<std::string> list;
  bool end_marker_first = false;  // "--" before the first of the six
  std::size_t literal_from = 0;   // list[literal_from] on followed "--"
};

bool is_end_of_options(std::string_view typed) { return typed == "--"; }
bool looks_like_option(std::string_view typed) {
  return typed.size() > 2 && typed[0] == '-' && typed[1] == '-';
}

// Options may stand anywhere among the six arguments; "--" ends them, so
// that a model directory may begin with "--".
ordered_arguments in_order(const std::vector<std::string>& given) {
  ordered_arguments ordered;
  std::vector<std::string> six;
  std::vector<std::string> rest;
  bool options_ended = false;
  std::size_t rest_before_end = 0;
  for (std::size_t index = 0; index < given.size(); ++index) {
    const std::string_view typed = trimmed(given[index]);
    if (!options_ended && is_end_of_options(typed)) {
      options_ended = true;
      ordered.end_marker_first = six.empty();
      rest_before_end = rest.size();
      continue;
    }
    if (options_ended || !looks_like_option(typed)) {
      (six.size() < 6 ? six : rest).push_back(given[index]);
      continue;
    }
    rest.push_back(given[index]);
    const option_definition* option = find_option(typed);
    if (option != nullptr && option->argument != nullptr && index + 1 < given.size()) {
      rest.push_back(given[++index]);
    }
  }
  if (!options_ended) rest_before_end = rest.size();
  ordered.list = std::move(six);
  ordered.list.resize(6);  // a missing argument reads as blanks
  ordered.literal_from = 6 + rest_before_end;
  ordered.list.insert(ordered.list.end(), rest.begin(), rest.end());
  return ordered;
}

std::string_view argument(const ordered_arguments& arguments, std::size_t position) {
  return trimmed(arguments.list[position - 1]);
}

// The two lines that show how to call the program, the options wrapped
// under the arguments.
std::string synopsis() {
  constexpr std::size_t width = 80;
  const std::string indent(16, ' ');
  std::string text = "Usage: rangeasc <model directory> <model output file> <output root>\n";
  std::string line = indent + "<first year> <last year> <layers>";
  for (const std::string& option : options_synopsis()) {
    if (line.size() + 1 + option.size() > width) {
      text += line + "\n";
      line = indent + option;
    } else {
      line += " " + option;
    }
  }
  return text + line + "\n";
}

bool is_help_request(std::string_view first) { return first == "-h" || first == "help"; }

// What a number argument should be, for the line a person reads first when
// it holds no number.
struct number_rule {
  const char* meaning;
  const char* should_be;
};
constexpr number_rule number_rules[3] = {
    {"the first year", "a year of up to four digits, such as 2000"},
    {"the last year", "a year of up to four digits, no earlier than the first year"},
    {"the layer count", "the number of layers per month in the model output file, such as 2"},
};

// "rangeasc: argument 6, the layer count, is "--plain": it should be ...",
// then the synopsis.
std::string not_a_number(std::string_view text, std::size_t position) {
  const number_rule& rule = number_rules[position - 4];
  return "rangeasc: argument " + std::to_string(position) + ", " + rule.meaning + ", is \"" +
         std::string(text) + "\": not a number; it should be " + rule.should_be + "\n" + synopsis();
}

// Integer field of the given width: the first width characters of the
// trimmed argument. Blanks are skipped wherever they stand; a field of blanks
// (and at most a sign) is zero. A bad value ends the run, after the messages
// of the arguments rejected before it; a line saying what the argument should
// be and the synopsis come before its report.
std::int32_t integer_field(std::string_view text, std::size_t width, std::size_t position,
                           const std::vector<textio::line>& messages) {
  const std::string_view field = text.substr(0, width);
  auto bad_value = [&]() {
    run_end::fail("argument " + std::to_string(position) + " (\"" + std::string(text) + "\")",
                  "bad integer in a field of " + std::to_string(width) + " characters", messages,
                  not_a_number(text, position));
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

struct number_argument {
  std::size_t position;
  const char* meaning;
  std::size_t width;
};
constexpr number_argument number_arguments[3] = {
    {4, "the first year", 4}, {5, "the last year", 4}, {6, "the number of layers", 2}};

// Numbers the fields read but a run cannot use: a field that leaves
// characters of its argument unread (20001 would be read as 2000), years in
// the wrong order, fewer than one layer. One error-stream line each.
std::string unusable_numbers(const run_settings& state, const ordered_arguments& arguments) {
  std::string lines;
  for (const number_argument& number : number_arguments) {
    const std::string_view text = argument(arguments, number.position);
    if (text.size() > number.width) {
      lines += "rangeasc: argument " + std::to_string(number.position) + ", " + number.meaning +
               ", is \"" + std::string(text) + "\": longer than its field of " +
               std::to_string(number.width) + " characters\n";
    }
  }
  if (!lines.empty()) return lines;
  if (state.start_year > state.end_year) {
    lines += "rangeasc: the first year (argument 4), " + std::to_string(state.start_year) +
             ", is after the last year (argument 5), " + std::to_string(state.end_year) + "\n";
  }
  if (state.layers < 1) {
    lines += "rangeasc: the number of layers (argument 6) is " + std::to_string(state.layers) +
             "; at least 1 is needed\n";
  }
  return lines;
}

}  // namespace

bool version_asked(const std::vector<std::string>& arguments) {
  return arguments.size() == 1 && arguments[0] == "--version";
}

bool help_asked(const std::vector<std::string>& arguments) {
  for (const std::string& given : arguments) {
    const std::string_view typed = trimmed(given);
    if (is_end_of_options(typed)) return false;
    if (typed == "--help") return true;
  }
  return false;
}

std::string version_line() { return "rangeasc " RANGEASC_VERSION; }

namespace {
// The usage on the console, one record a line, for --help.
void print_usage() {
  textio::text_target& console = textio::console();
  const std::string usage = usage_text();
  for (std::size_t start = 0; start < usage.size();) {
    const std::size_t end = usage.find('\n', start);
    textio::begin_record(console, textio::lead_in::none);
    textio::put_text(console, std::string_view(usage).substr(start, end - start));
    textio::end_record(console);
    start = end + 1;
  }
}
}  // namespace

void get_parms(run_settings& state) {
  run_end::active_call call("get_parms");
  if (help_asked(state.arguments)) {
    print_usage();
    run_end::stop(run_end::exit_done);
  }
  const ordered_arguments arguments = in_order(state.arguments);
  std::vector<textio::line> messages;  // one per rejected argument
  auto reject = [&](std::size_t position) {
    messages.push_back({argument_rules[position - 1].message});
  };

  const std::string_view first = argument(arguments, 1);
  const bool help_wanted = !arguments.end_marker_first && is_help_request(first);
  if (first.empty() || help_wanted) {
    reject(1);
  } else {
    state.in_path = first;
    if (state.in_path.back() != '\\') state.in_path += '\\';
  }

  if (argument(arguments, 2).empty()) {
    reject(2);
  } else {
    state.file_name = argument(arguments, 2);
  }

  if (argument(arguments, 3).empty()) {
    reject(3);
  } else {
    state.out_path_root = argument(arguments, 3);
  }

  std::int32_t* const numbers[3] = {&state.start_year, &state.end_year, &state.layers};
  constexpr std::size_t widths[3] = {4, 4, 2};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t position = 4 + k;
    if (argument(arguments, position).empty()) {
      reject(position);
    } else {
      *numbers[k] = integer_field(argument(arguments, position), widths[k], position, messages);
    }
  }

  std::string refusals = arguments.list.size() > 6
                             ? read_options(state, arguments.list, arguments.literal_from)
                             : std::string();
  if (messages.empty())
    refusals = unusable_numbers(state, arguments) + output_argument_refusals(state) + refusals;
  if (!messages.empty()) {
    const bool only_help = help_wanted && refusals.empty();
    run_end::stop(only_help ? run_end::exit_done : run_end::exit_stopped, std::move(messages),
                  refusals + usage_text());
  }
  if (!refusals.empty()) run_end::stop(run_end::exit_stopped, {}, refusals);
}

std::string usage_text() {
  return synopsis() + "       rangeasc --help | --version\n" +
         "rangeasc " RANGEASC_VERSION
         ": writes one ESRI ASCII grid <output root>_<YYYY>_<MM>_<L>.asc\n"
         "for every year, month and layer of the model output file, reading the cell\n"
         "table Rng_Data.vkd and the model output file from the model directory.\n"
         "  <layers>          the number of layers per month in the model output file\n"
         "Options, anywhere among the six arguments (-- ends them):\n" +
         options_help() +
         "Exit status: 0 done, 1 stopped, 2 input/output failure, 3 done, but from\n"
         "blocks whose year or month disagreed, or with grids that do not match their\n"
         "header (--full-grid mends that). " +
         std::string(platform::manual_reference) + "\n";
}

void get_month_string(std::int32_t month, std::string& month_string) {
  if (month < 1 || month > 12) return;
  month_string = {static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10)};
}
