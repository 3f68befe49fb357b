// Whole-program tests of the command line: the usage, and the streams and
// exit status of the executable for runs the command line ends or lets go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/program.h"
#include "support/usage_text.h"

namespace {

using testing_support::usage_on_console;
using testing_support::usage_synopsis;

using testing_support::argument_message;
using testing_support::argument_messages;
using testing_support::options_are;
using testing_support::read_file;
using testing_support::run_rangeasc_exe;
using testing_support::shown_path;
using testing_support::summary_lines;
using testing_support::temp_dir;

// The version the build declares for the project, which the program shows.
std::string declared_version() {
  // The version is read from the source tree when the test runs, not from the executable, so the
  // directory in RANGEASC_SOURCE_DIR must still be there. A program that shows another version
  // than the build file declares then fails the comparison.
  const std::string build =
      read_file(std::filesystem::path(RANGEASC_SOURCE_DIR) / "CMakeLists.txt");
  // The match is exact, closing blank included, so that the text after it starts with the first
  // character of the version. Splitting or respacing the project line in CMakeLists.txt means
  // changing this string too.
  const std::string declared = "project(rangeasc VERSION ";
  const std::size_t at = build.find(declared);
  // The placeholder is returned rather than thrown, so the tests fail by comparison and their
  // failure output shows this text in place of a number.
  if (at == std::string::npos) return "(no version declared)";
  const std::size_t start = at + declared.size();
  // The version ends at the next blank: "project(rangeasc VERSION 1.2.3 LANGUAGES CXX)" gives
  // "1.2.3". A blank therefore has to follow the number directly; with none left in the file,
  // substr cuts the huge count down to the end of the text.
  return build.substr(start, build.find(' ', start) - start);
}

// Starts no process. The table further down takes usage_text() itself as the expected error
// stream, so the literal pieces here are what tie that text to fixed wording and to the declared
// version.
TEST(CommandLine, UsageShowsTheCallTheVersionAndTheOptions) {
  const std::string usage = usage_text();
  // With 0 as its start position rfind can match only at index 0, which makes this a test of how
  // the text begins.
  EXPECT_EQ(usage.rfind("Usage: rangeasc <model directory> <model output file> <output root>", 0),
            0u);
  // The pieces are wrapped in std::string because the type of a braced list in a range-for is
  // deduced, which needs every element to have the same type.
  for (const std::string& piece :
       {"rangeasc " + declared_version() + ":", std::string("--plain-header"),
        std::string("--prj FILE"), std::string("number of layers per month")}) {
    EXPECT_NE(usage.find(piece), std::string::npos) << piece;
  }
}

// One run and what it must give. The rows fill the fields by position, and out and err are both
// strings, so swapping the two still compiles and shows up only as a failing row.
struct program_case {
  std::string name;
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
  // In the rows, 0 is a run that help or the version ends, 2 a year or layer count that cannot be
  // read as an integer, and 1 every other stop. An unknown option beside -h turns its 0 into 1.
  int status;
};

// What only the executable shows: the exit status and both streams of a
// run the command line ends, or lets go on to the summary. The rules
// themselves (every field, message and option) are tested in this process
// by tests/run/command_line_test.cpp.
TEST(CommandLine, EndsOrGoesOnWithTheseStreamsAndStatus) {
  temp_dir dir;
  const std::string model = dir.prefix() + "model";
  std::filesystem::create_directory(model);
  // Not created: it is the start of the names of output files, so a grid written by mistake would
  // appear beside the model directory and raise the entry count checked at the end.
  const std::string root = dir.prefix() + "g";
  // Puts the three path arguments before the given ones, so a row spells out only the numbers and
  // options. {"2000", "2002", "--plain-header"} thus leaves five arguments and an option, and the
  // sixth is reported missing.
  auto with_model = [&](std::vector<std::string> numbers_and_options) {
    std::vector<std::string> arguments = {model, "f", root};
    arguments.insert(arguments.end(), numbers_and_options.begin(), numbers_and_options.end());
    return arguments;
  };
  // A run that gets past the command line prints its summary, then stops
  // at the cell table, which is missing.
  auto reaching_the_cell_table = [](const std::string& directory) {
    // The backslash is added here, so a row whose argument already ends in one passes the
    // directory without it: "D:\\m\\" on the command line, "D:\\m" here.
    return "rangeasc: cannot open " + shown_path(directory + "\\") +
           "Rng_Data.vkd: No such file or directory\n";
  };
  // The same failure as told on standard output, where lines end in "\r\n"; the error stream's own
  // messages end in "\n".
  const std::string no_cell_table = " The Rng_Data.vkd file cannot be opened.\r\n";
  // Rows that reach the cell table with a relative directory, such as "d" or "HELP", need the
  // working directory to hold no such table. In numbers_as_read, "-200" just fills the field of
  // four characters, "- 5" is read as -5 and "+1" as 1; since -200 is not after -5, the run goes
  // on to its summary.
  const program_case cases[] = {
      {"no_arguments", {}, argument_messages(), usage_text(), 1},
      {"dash_h_alone", {"-h"}, argument_messages(), usage_text(), 0},
      {"help_alone", {"help"}, argument_messages(), usage_text(), 0},
      {"version_alone", {"--version"}, "rangeasc " + declared_version() + "\r\n", "", 0},
      {"help_first_of_six",
       {"-h", "f", "r", "2000", "2000", "1"},
       argument_message(1),
       usage_text(),
       0},
      {"blank_second",
       {"dir", "   ", "r", "2000", "2000", "1"},
       argument_message(2),
       usage_text(),
       1},
      {"sixth_missing", {"dir", "f", "r", "2000", "2000"}, argument_message(6), usage_text(), 1},
      {"root_and_first_year_empty",
       {"dir", "f", "", "", "2000", "1"},
       argument_message(3) + argument_message(4),
       usage_text(),
       1},
      {"unknown_option_beside_help",
       {"-h", "f", "r", "2000", "2000", "1", "--bogus"},
       argument_message(1),
       "rangeasc: unknown option \"--bogus\"" + options_are + usage_text(),
       1},
      // Unusable options and numbers stop the run before its summary and
      // before the cell table is looked for.
      {"unknown_option", with_model({"2000", "2000", "1", "--bogus"}), "",
       "rangeasc: unknown option \"--bogus\"" + options_are, 1},
      {"year_longer_than_its_field", with_model({"20001", "2000", "1"}), "",
       "rangeasc: argument 4, the first year, is \"20001\": longer than its field of 4 "
       "characters\n",
       1},
      {"years_in_reverse", with_model({"2001", "2000", "1"}), "",
       "rangeasc: the first year (argument 4), 2001, is after the last year (argument 5), 2000\n",
       1},
      {"no_layers", with_model({"2000", "2000", "0"}), "",
       "rangeasc: the number of layers (argument 6) is 0; at least 1 is needed\n", 1},
      {"bad_integer_after_a_rejected_argument",
       {"", "f", "r", "20a0", "2000", "1"},
       argument_message(1),
       "rangeasc: argument 4, the first year, is \"20a0\": not a number; it should be a year of "
       "up to four digits, such as 2000\n" +
           usage_synopsis() +
           "rangeasc: argument 4 (\"20a0\"): bad integer in a field of 4 characters\n"
           "Error termination. Active calls, innermost first:\n  get_parms\n  main\n",
       2},
      {"bad_integer",
       {"d", "f", "r", "2000", "1.5", "1"},
       "",
       "rangeasc: argument 5, the last year, is \"1.5\": not a number; it should be a year of up "
       "to four digits, no earlier than the first year\n" +
           usage_synopsis() +
           "rangeasc: argument 5 (\"1.5\"): bad integer in a field of 4 characters\n"
           "Error termination. Active calls, innermost first:\n  get_parms\n  main\n",
       2},
      // The summary shows the arguments as read.
      {"worked_example",
       {"D:\\model", "out.bin", "D:\\exp\\grid", "2000", "2001", "2"},
       "  \r\n Exporting data from D:\\model\\out.bin to files named like D:\\exp\\grid starting "
       "with year        2000 and ending with year        2001 and including           2  "
       "layer(s).\r\n" +
           no_cell_table,
       reaching_the_cell_table("D:\\model"),
       1},
      {"help_in_capitals_is_a_directory",
       {"HELP", "f", "r", "2000", "2000", "1"},
       summary_lines("HELP\\f", "r", 2000, 2000, 1) + no_cell_table,
       reaching_the_cell_table("HELP"),
       1},
      // --help anywhere before "--": the usage on standard output, status 0.
      {"help_with_dashes_prints_the_usage",
       {"--help", "f", "r", "2000", "2000", "1"},
       usage_on_console(),
       "",
       0},
      {"help_with_dashes_alone", {"--help"}, usage_on_console(), "", 0},
      {"help_with_dashes_after_the_arguments",
       with_model({"2000", "2000", "1", "--check", "--help"}), usage_on_console(), "", 0},
      {"help_with_dashes_after_the_end_of_options_is_a_directory",
       {"--", "--help", "f", "r", "2000", "2000", "1"},
       summary_lines("--help\\f", "r", 2000, 2000, 1) + no_cell_table,
       reaching_the_cell_table("--help"),
       1},
      // Options anywhere among the six arguments.
      {"option_first",
       {"--plain-header", "d", "f", "r", "2000", "2000", "1"},
       summary_lines("d\\f", "r", 2000, 2000, 1) + no_cell_table,
       reaching_the_cell_table("d"),
       1},
      {"forgotten_layer_count_before_an_option", with_model({"2000", "2002", "--plain-header"}),
       argument_message(6), usage_text(), 1},
      {"layer_count_not_a_number",
       {"d", "f", "r", "2000", "2002", "x"},
       "",
       "rangeasc: argument 6, the layer count, is \"x\": not a number; it should be the number "
       "of layers per month in the model output file, such as 2\n" +
           usage_synopsis() +
           "rangeasc: argument 6 (\"x\"): bad integer in a field of 2 characters\n"
           "Error termination. Active calls, innermost first:\n  get_parms\n  main\n",
       2},
      {"capital_dash_h_is_a_directory",
       {"-H", "f", "r", "2000", "2000", "1"},
       summary_lines("-H\\f", "r", 2000, 2000, 1) + no_cell_table,
       reaching_the_cell_table("-H"),
       1},
      {"long_arguments_kept_whole",
       {std::string(120, 'd'), std::string(40, 'n'), "r", "2000", "2000", "1"},
       summary_lines(std::string(120, 'd') + "\\" + std::string(40, 'n'), "r", 2000, 2000, 1) +
           no_cell_table,
       reaching_the_cell_table(std::string(120, 'd')),
       1},
      {"directory_ending_in_a_backslash_kept",
       {"D:\\m\\", "f", "r", "2000", "2000", "1"},
       summary_lines("D:\\m\\f", "r", 2000, 2000, 1) + no_cell_table,
       reaching_the_cell_table("D:\\m"),
       1},
      {"numbers_as_read",
       {"d\\", "f", "r", "-200", "- 5", "+1"},
       summary_lines("d\\f", "r", -200, -5, 1) + no_cell_table,
       reaching_the_cell_table("d"),
       1},
  };
  for (const auto& c : cases) {
    // Adds the row's name to each failure of this pass, since the checks below share their lines
    // among all rows.
    SCOPED_TRACE(c.name);
    const auto result = run_rangeasc_exe(c.arguments);
    // Both streams are compared whole, so an extra line fails as well as a missing one, and a
    // mismatch here still lets the other stream and the status be checked.
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
  // Nothing was written: the model directory is as it was made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // The count of entries does not look inside the model directory, so a file left there would show
  // only here.
  EXPECT_TRUE(std::filesystem::is_empty(model));
}

}  // namespace
