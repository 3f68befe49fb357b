/*
 * Answers questions about the program's options from one joined list of option tables: it finds a
 * typed option, applies it to the settings, and spells out the options for messages, synopsis and
 * help. Parsing, synopsis and help walk the same rows in the same order, so a new row reaches them
 * all. Parsing collects refusals as text and leaves stopping the run to its caller, where an empty
 * string means that everything was accepted.
 */
#include "run/options.h"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "export/output.h"
#include "platform/platform.h"

namespace {

std::string set_check_only(run_settings& state, std::string_view) {
  state.check_only = true;
  return {};
}

// The run's own options.
constexpr option_definition run_options[] = {
    {"--check", nullptr,
     "read the cell table and every block header the run\nwould read, report what the run "
     "would do, write nothing",
     nullptr, set_check_only},
};

// Every option: each output's table, in the outputs' order, and the run's
// own after the first output's, where the usage text has always shown them.
const std::vector<std::span<const option_definition>>& option_tables() {
  // Built once, on the first call. Callers are handed pointers to the rows behind these spans, so
  // those rows must outlive that use.
  static const std::vector<std::span<const option_definition>> tables = [] {
    std::vector<std::span<const option_definition>> all = output_option_tables();
    // With no output tables, begin() + 1 would lie past the end, so the run's own table then goes
    // first.
    all.insert(all.begin() + (all.empty() ? 0 : 1), run_options);
    return all;
  }();
  return tables;
}

template <typename Each>
void each_option(Each&& each) {
  for (const std::span<const option_definition> table : option_tables()) {
    for (const option_definition& option : table) each(option);
  }
}

std::string spelled(const option_definition& option) {
  std::string text = option.name;
  if (option.argument != nullptr) text.append(" ").append(option.argument);
  return text;
}

// "--a, --b FILE and --c".
std::string options_listed() {
  std::vector<std::string> spellings;
  each_option([&](const option_definition& option) { spellings.push_back(spelled(option)); });
  std::string text;
  for (std::size_t k = 0; k < spellings.size(); ++k) {
    if (k > 0) text += k + 1 == spellings.size() ? " and " : ", ";
    text += spellings[k];
  }
  return text;
}

}  // namespace

const option_definition* find_option(std::string_view typed) {
  const option_definition* found = nullptr;
  each_option([&](const option_definition& option) {
    // The walk cannot stop early; the null test makes the first of two equal names win.
    if (found == nullptr && typed == option.name) found = &option;
  });
  return found;
}

std::string read_options(run_settings& state, const std::vector<std::string>& arguments,
                         std::size_t literal_from) {
  std::string refusals;
  for (std::size_t index = 6; index < arguments.size(); ++index) {
    const std::string_view typed = trimmed(arguments[index]);
    // From literal_from on, words followed "--" and are refused even if they name an option. With
    // six arguments, then "--check -- --check", literal_from is 7: entry 6 is applied, entry 7
    // refused.
    const option_definition* option = index < literal_from ? find_option(typed) : nullptr;
    if (option == nullptr) {
      refusals += "rangeasc: unknown option " + quoted(arguments[index]) + " (the options are " +
                  options_listed() + ")\n";
      continue;
    }
    std::string_view value;
    if (option->argument != nullptr) {
      if (index + 1 == arguments.size()) {
        refusals += "rangeasc: " + std::string(option->name) + " needs " + option->needs + "\n";
        break;
      }
      // The next entry is taken as the value whatever it looks like, and a blank one is used up
      // too.
      value = trimmed(arguments[++index]);
      if (value.empty()) {
        refusals += "rangeasc: " + std::string(option->name) + " needs " + option->needs + "\n";
        continue;
      }
    }
    refusals += option->apply(state, value);
  }
  // The outputs judge the settings as a whole, so they are asked only after each option was
  // accepted by itself.
  if (refusals.empty()) refusals = output_option_refusals(state);
  if (refusals.empty()) {
    if (const std::string warnings = output_option_warnings(state); !warnings.empty()) {
      // Warnings go straight to the error stream; returned as refusals, they would stop the run.
      platform::write_error_stream(warnings);
    }
  }
  return refusals;
}

std::vector<const option_definition*> every_option() {
  std::vector<const option_definition*> rows;
  each_option([&](const option_definition& option) { rows.push_back(&option); });
  return rows;
}

std::vector<std::string> options_synopsis() {
  std::vector<std::string> pieces;
  each_option([&](const option_definition& option) {
    std::string piece = "[";
    piece.append(spelled(option)).append("]");
    pieces.push_back(std::move(piece));
  });
  return pieces;
}

std::string options_help() {
  constexpr std::size_t help_column = 20;
  std::string text;
  each_option([&](const option_definition& option) {
    std::string entry = "  " + spelled(option);
    // A name too long for the column, with two blanks after it, puts its
    // help on the next line.
    if (entry.size() + 2 > help_column) {
      // "  --check" has 9 characters and is padded to 20; an entry of 19 or more breaks the line
      // here.
      entry.append("\n").append(help_column, ' ');
    } else {
      entry.resize(help_column, ' ');
    }
    for (const char c : std::string_view(option.help)) {
      entry += c;
      if (c == '\n') entry.append(help_column, ' ');
    }
    text.append(entry).append("\n");
  });
  return text;
}
