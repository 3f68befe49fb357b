// The argument rules, in this process: what get_parms sets, prints and ends
// the run with. Whole runs of the executable are in
// tests/program/command_line_program_test.cpp.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "platform/platform.h"
#include "run/options.h"
#include "support/console_capture.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/usage_text.h"

namespace {

using testing_support::usage_on_console;
using testing_support::usage_synopsis;

using testing_support::argument_message;
using testing_support::argument_messages;

// The settings get_parms fills, on one line.
std::string settings_of(const run_settings& state) {
  // The flags follow in this fixed order whatever order the arguments had, so a row giving --check
  // before --plain-header still expects " | plain header | check only". A state in which nothing
  // was set comes out as " |  |  | 0 0 0": three empty strings and three zeros.
  std::string text = state.in_path + " | " + state.file_name + " | " + state.out_path_root + " | " +
                     std::to_string(state.start_year) + " " + std::to_string(state.end_year) + " " +
                     std::to_string(state.layers);
  if (state.plain_header) text += " | plain header";
  // Only whether a --prj file was taken shows here, not its contents, so the word prj is what
  // tells an accepted file from a refused one.
  if (state.write_prj) text += " | prj";
  if (state.full_grid) text += " | full grid";
  if (state.check_only) text += " | check only";
  return text;
}

// One row of the table further down. The test replaces {dir} in arguments and error_stream alone;
// in console and settings it would stay as written.
struct parms_case {
  const char* name;
  // The program's own name is not among them: the first element is argument 1, the directory.
  std::vector<std::string> arguments;
  // Compared byte for byte with standard output, line ends included. Empty means that nothing may
  // reach the console.
  std::string console;
  std::optional<int> status;  // how the run ends; none when get_parms returns
  // Looked at only when the run ends, so a row in which get_parms returns leaves it empty.
  std::string error_stream;   // what that end writes there
  // Compared after a return and after an end alike, so a failing row also fixes how far the
  // reading got before the run stopped.
  std::string settings;
};
// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of parms_case. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const parms_case& c, std::ostream* out) { *out << c.name; }

// A folder holding the files the --prj rows name, made once.
const testing_support::temp_dir& option_files() {
  // Static, so that every row works with the same folder and the reference handed out stays valid
  // until the process ends.
  static const testing_support::temp_dir dir;
  // Statics in a function are initialized as control first reaches them, so the folder exists
  // before this runs, and later calls skip it. The lambda can use dir without a capture because
  // dir is static too.
  static const bool written = [] {
    testing_support::write_file(dir.path() / "empty.prj", "");
    // The three bytes of the UTF-8 byte order mark and nothing else. The file is not empty on
    // disk, yet its row expects the same message as the row for empty.prj, so the mark must not
    // count as content.
    testing_support::write_file(dir.path() / "mark.prj", "\xEF\xBB\xBF");
    // The largest .prj taken, and one byte more.
    testing_support::write_file(dir.path() / "largest.prj", std::string(1024 * 1024, 'x'));
    // This is 1,048,577 bytes against the 1,048,576 of largest.prj. A limit that refused 1 MiB
    // itself would fail the rows using largest.prj, and one set a byte higher would fail the row
    // using this file.
    testing_support::write_file(dir.path() / "too_large.prj", std::string(1024 * 1024 + 1, 'x'));
    return true;
  }();
  (void)written;
  return dir;
}

// Every {dir} in text, replaced with the folder's name as the row shows it.
std::string with_folder(std::string text, const std::string& folder) {
  // The search goes on behind the text just put in, so a folder name that itself held {dir} would
  // not be replaced again and the loop comes to an end. With the folder "/tmp/a/",
  // "{dir}empty.prj" becomes "/tmp/a/empty.prj".
  for (std::size_t at = text.find("{dir}"); at != std::string::npos;
       at = text.find("{dir}", at + folder.size())) {
    // 5 is the length of "{dir}" and has to change with it.
    text.replace(at, 5, folder);
  }
  return text;
}

// The fixture keeps no state; GetParam gives each test its row. Its name is what ties the test
// below to the table of rows.
class GetParms : public ::testing::TestWithParam<parms_case> {};

// Each row runs get_parms once on a fresh run_settings, then checks in turn the console, the way
// the run ended and the settings left behind. The checks are EXPECTs, so one failing row reports
// all its differences at once.
TEST_P(GetParms, SetsTheSettingsOrEndsTheRun) {
  // A copy, because GetParam returns a const reference and the placeholders are replaced in place.
  parms_case c = GetParam();
  // The prefix is put straight in front of a file name, with no separator added by the rows:
  // "{dir}empty.prj" has to name the file that option_files wrote as path() / "empty.prj".
  const std::string folder = option_files().prefix();
  for (std::string& argument : c.arguments) argument = with_folder(argument, folder);
  // The messages name the file in the form platform::host_path gives, while the arguments above
  // carry the system's own path. The two may differ, so each gets its own replacement.
  c.error_stream = with_folder(c.error_stream, testing_support::shown_path(folder));
  // An end's error stream carries a note of any raised flag; none is ours.
  platform::clear_fp_flags();
  run_settings state;
  state.arguments = c.arguments;
  // An end of the run arrives as an exception, which capture_console turns into run.end; it also
  // prints the console lines that end carries, so run.out holds them after whatever get_parms
  // printed itself. As state is captured by reference, the settings made before the exception can
  // still be checked below.
  const auto run = testing_support::capture_console([&] { get_parms(state); });
  EXPECT_EQ(run.out, c.console);
  // Checks first that the run ended if and only if the row says so. The block below reads both
  // optionals, so it is entered only when both hold a value; a mismatch is then reported here
  // instead of reading an empty optional.
  EXPECT_EQ(run.end.has_value(), c.status.has_value());
  if (run.end && c.status) {
    EXPECT_EQ(run.end->status, *c.status);
    EXPECT_EQ(run.end->error_stream, c.error_stream);
    // Ties the kind of end to its status: an unhandled failure has to come with exit_failed, and
    // any other status has to leave failure empty.
    EXPECT_EQ(run.failure.has_value(), *c.status == run_end::exit_failed);
  }
  // Outside the block above, so that rows which return and rows which end are both checked.
  EXPECT_EQ(settings_of(state), c.settings);
}

// The plain set of six valid arguments: directory, file name, output root, first year, last year
// and layer count. Rows about options start from it, so that only the option can cause a
// difference.
const std::vector<std::string> six = {"d", "f", "r", "2000", "2001", "3"};
// What settings_of gives for the six above. The directory "d" has gained a backslash at its end;
// the other texts are as given.
const std::string six_set = "d\\ | f | r | 2000 2001 3";

// Puts the options behind a copy of the six arguments. six_and({"--prj", "x"}) has eight elements,
// with --prj as the seventh.
std::vector<std::string> six_and(const std::vector<std::string>& options) {
  std::vector<std::string> arguments = six;
  arguments.insert(arguments.end(), options.begin(), options.end());
  return arguments;
}

// What each number argument should be, as the line before the report says.
const char* const should_be[] = {
    "the first year, is \"{text}\": not a number; it should be a year of up to four digits, "
    "such as 2000",
    "the last year, is \"{text}\": not a number; it should be a year of up to four digits, no "
    "earlier than the first year",
    "the layer count, is \"{text}\": not a number; it should be the number of layers per month "
    "in the model output file, such as 2",
};

// How a field that holds no integer ends the run, from get_parms: a line
// saying what the argument should be, the synopsis, then the report.
std::string bad_integer(int position, const std::string& text, int width) {
  // Positions 4, 5 and 6 select entries 0, 1 and 2 of should_be. Any other position would read
  // outside the array, as the first three arguments are not numbers.
  std::string line = should_be[position - 4];
  // Each entry holds "{text}" once, and 6 is its length. An entry without it would make find
  // return npos, and replace would then throw.
  line.replace(line.find("{text}"), 6, text);
  // For bad_integer(4, "20a0", 4) the text opens with argument 4, the first year, and its advice,
  // goes on with the synopsis, and closes with "rangeasc: argument 4 ("20a0"): bad integer in a
  // field of 4 characters" and the list of active calls. The width is 4 for the years and 2 for
  // the layer count.
  return "rangeasc: argument " + std::to_string(position) + ", " + line + "\n" + usage_synopsis() +
         "rangeasc: argument " + std::to_string(position) + " (\"" + text +
         "\"): bad integer in a field of " + std::to_string(width) +
         " characters\nError termination. Active calls, innermost first:\n  get_parms\n";
}

// Shared by two rows: alone when the six arguments are good, and followed by the usage text when
// the first argument asks for help.
const std::string unknown_bogus =
    "rangeasc: unknown option \"--bogus\"" + testing_support::options_are;

// Each row gives name, arguments, console, status, error stream and settings. Names become test
// names, so they must be unique and made of letters, digits and underscores. Years are read from
// four characters and layers from two, blanks skipped: "  2000" keeps "  20" and gives 20, "123"
// gives 12, "- 5" gives -5. A field that is no integer ends the run at once with status 2, so
// later numbers stay 0: "1.5" as last year leaves "2000 0 0". A missing or empty number reads as 0
// and the reading goes on.
INSTANTIATE_TEST_SUITE_P(
    Rules, GetParms,
    ::testing::Values(
        parms_case{"all_six", six, "", std::nullopt, "", six_set},
        parms_case{"trailing_blanks_dropped_and_backslash_kept",
                   {"d\\  ", "f ", "r  ", "2000 ", "2001", "3 "},
                   "",
                   std::nullopt,
                   "",
                   six_set},
        parms_case{"none_given", {}, argument_messages(), 1, usage_text(), " |  |  | 0 0 0"},
        parms_case{"help_alone", {"-h"}, argument_messages(), 0, usage_text(), " |  |  | 0 0 0"},
        parms_case{"help_first_of_six",
                   {"help", "f", "r", "2000", "2001", "3"},
                   argument_message(1),
                   0,
                   usage_text(),
                   " | f | r | 2000 2001 3"},
        parms_case{"help_spelled_otherwise_is_a_directory",
                   {"HELP", "f", "r", "2000", "2001", "3"},
                   "",
                   std::nullopt,
                   "",
                   "HELP\\ | f | r | 2000 2001 3"},
        parms_case{"help_with_unknown_option",
                   {"-h", "f", "r", "2000", "2001", "3", "--bogus"},
                   argument_message(1),
                   1,
                   unknown_bogus + usage_text(),
                   " | f | r | 2000 2001 3"},
        parms_case{"blank_argument",
                   {"d", "   ", "r", "2000", "2001", "3"},
                   argument_message(2),
                   1,
                   usage_text(),
                   "d\\ |  | r | 2000 2001 3"},
        // The fields are read from the first characters, then refused when
        // characters are left over.
        parms_case{"fields_of_four_and_two",
                   {"d", "f", "r", "20000", "  2000", "123"},
                   "",
                   1,
                   "rangeasc: argument 4, the first year, is \"20000\": longer than its field of 4 "
                   "characters\n"
                   "rangeasc: argument 5, the last year, is \"  2000\": longer than its field of 4 "
                   "characters\n"
                   "rangeasc: argument 6, the number of layers, is \"123\": longer than its field "
                   "of 2 characters\n",
                   "d\\ | f | r | 2000 20 12"},
        parms_case{"blanks_in_fields_skipped",
                   {"d", "f", "r", " 2 0", "2 00", "+1"},
                   "",
                   std::nullopt,
                   "",
                   "d\\ | f | r | 20 200 1"},
        parms_case{"years_in_wrong_order_and_no_layers",
                   {"d", "f", "r", "2001", "2000", "0"},
                   "",
                   1,
                   "rangeasc: the first year (argument 4), 2001, is after the last year (argument "
                   "5), 2000\n"
                   "rangeasc: the number of layers (argument 6) is 0; at least 1 is needed\n",
                   "d\\ | f | r | 2001 2000 0"},
        // A root that is a folder would name the grids _2000_01_1.asc.
        parms_case{"root_ending_in_a_folder_separator",
                   {"d", "f", "o1/", "2000", "2001", "3"},
                   "",
                   1,
                   "rangeasc: argument 3, the output root, is \"o1/\": it ends in a folder "
                   "separator, so the grids would be named o1/_2000_01_1.asc and so on; give the "
                   "start of their names as well, as in \"o1/grid\"\n",
                   "d\\ | f | o1/ | 2000 2001 3"},
        parms_case{"root_ending_in_a_backslash",
                   {"d", "f", "D:\\exp\\", "2000", "2000", "1"},
                   "",
                   1,
                   "rangeasc: argument 3, the output root, is \"D:\\exp\\\": it ends in a "
                   "folder separator, so the grids would be named D:\\exp\\_2000_01_1.asc and so "
                   "on; give the start of their names as well, as in \"D:\\exp\\grid\"\n",
                   "d\\ | f | D:\\exp\\ | 2000 2000 1"},
        parms_case{"bad_value_after_a_rejected_argument",
                   {"", "f", "r", "20a0", "2001", "3"},
                   argument_message(1),
                   2,
                   bad_integer(4, "20a0", 4),
                   " | f | r | 0 0 0"},
        parms_case{"unknown_option", six_and({"--bogus"}), "", 1, unknown_bogus, six_set},
        parms_case{"plain_header", six_and({"--plain-header"}), "", std::nullopt, "",
                   six_set + " | plain header"},
        parms_case{"full_grid_and_check", six_and({"--full-grid", "--check"}), "", std::nullopt, "",
                   six_set + " | full grid | check only"},
        parms_case{"prj_without_file", six_and({"--prj"}), "", 1,
                   "rangeasc: --prj needs the name of a file holding the coordinate system\n",
                   six_set},
        parms_case{
            "help_word_alone", {"help"}, argument_messages(), 0, usage_text(), " |  |  | 0 0 0"},
        parms_case{"dash_h_first_of_six",
                   {"-h", "f", "r", "2000", "2000", "1"},
                   argument_message(1),
                   0,
                   usage_text(),
                   " | f | r | 2000 2000 1"},
        // --help anywhere: the usage on the console, and nothing read.
        parms_case{"help_with_dashes_prints_the_usage",
                   {"--help", "f", "r", "2000", "2000", "1"},
                   usage_on_console(),
                   0,
                   "",
                   " |  |  | 0 0 0"},
        parms_case{"help_with_dashes_among_unusable_options",
                   six_and({"--bogus", "--prj", "--help"}), usage_on_console(), 0, "",
                   " |  |  | 0 0 0"},
        parms_case{"help_with_dashes_after_the_end_of_options_is_a_directory",
                   {"--", "--help", "f", "r", "2000", "2000", "1"},
                   "",
                   std::nullopt,
                   "",
                   "--help\\ | f | r | 2000 2000 1"},
        parms_case{"dash_h_after_the_end_of_options_is_a_directory",
                   {"--", "-h", "f", "r", "2000", "2000", "1"},
                   "",
                   std::nullopt,
                   "",
                   "-h\\ | f | r | 2000 2000 1"},
        // Options anywhere among the six arguments.
        parms_case{"options_first",
                   {"--check", "--plain-header", "d", "f", "r", "2000", "2001", "3"},
                   "",
                   std::nullopt,
                   "",
                   six_set + " | plain header | check only"},
        parms_case{"options_between_the_arguments",
                   {"d", "--full-grid", "f", "r", "2000", "--plain-header", "2001", "3"},
                   "",
                   std::nullopt,
                   "",
                   six_set + " | plain header | full grid"},
        parms_case{"option_and_its_value_before_the_arguments",
                   {"--prj", "{dir}largest.prj", "d", "f", "r", "2000", "2001", "3"},
                   "",
                   std::nullopt,
                   "",
                   six_set + " | prj"},
        parms_case{"end_of_options_before_a_directory_of_dashes",
                   {"--plain-header", "--", "--model", "f", "r", "2000", "2001", "3"},
                   "",
                   std::nullopt,
                   "",
                   "--model\\ | f | r | 2000 2001 3 | plain header"},
        // After "--" nothing is an option, not even beyond the six.
        parms_case{"option_spelling_after_the_end_of_options_is_refused",
                   {"d", "f", "r", "2000", "2001", "3", "--", "--plain-header"},
                   "",
                   1,
                   "rangeasc: unknown option \"--plain-header\"" + testing_support::options_are,
                   six_set},
        parms_case{"forgotten_layer_count_before_an_option",
                   {"d", "f", "r", "2000", "2002", "--plain-header"},
                   argument_message(6),
                   1,
                   usage_text(),
                   "d\\ | f | r | 2000 2002 0 | plain header"},
        parms_case{"layer_count_not_a_number",
                   {"d", "f", "r", "2000", "2002", "x"},
                   "",
                   2,
                   bad_integer(6, "x", 2),
                   "d\\ | f | r | 2000 2002 0"},
        parms_case{"first_year_not_a_number_after_an_option",
                   {"--check", "d", "f", "r", "y2k", "2002", "2"},
                   "",
                   2,
                   bad_integer(4, "y2k", 4),
                   "d\\ | f | r | 0 0 0"},
        parms_case{"capital_dash_h_is_a_directory",
                   {"-H", "f", "r", "2000", "2000", "1"},
                   "",
                   std::nullopt,
                   "",
                   "-H\\ | f | r | 2000 2000 1"},
        parms_case{"sixth_missing",
                   {"dir", "f", "r", "2000", "2000"},
                   argument_message(6),
                   1,
                   usage_text(),
                   "dir\\ | f | r | 2000 2000 0"},
        parms_case{"root_and_first_year_empty",
                   {"dir", "f", "", "", "2000", "1"},
                   argument_message(3) + argument_message(4),
                   1,
                   usage_text(),
                   "dir\\ | f |  | 0 2000 1"},
        parms_case{"signs_and_blanks_read",
                   {"d", "f", "r", "-200", "- 5", "99"},
                   "",
                   std::nullopt,
                   "",
                   "d\\ | f | r | -200 -5 99"},
        parms_case{"plus_and_short_year_read",
                   {"d", "f", "r", "+12", "99", "3"},
                   "",
                   std::nullopt,
                   "",
                   "d\\ | f | r | 12 99 3"},
        parms_case{"long_arguments_kept_whole",
                   {std::string(120, 'd'), std::string(40, 'n'), "r", "2000", "2000", "1"},
                   "",
                   std::nullopt,
                   "",
                   std::string(120, 'd') + "\\ | " + std::string(40, 'n') + " | r | 2000 2000 1"},
        parms_case{"directory_ending_in_a_backslash_kept",
                   {"D:\\m\\", "f", "r", "2000", "2000", "1"},
                   "",
                   std::nullopt,
                   "",
                   "D:\\m\\ | f | r | 2000 2000 1"},
        parms_case{"both_years_longer_than_their_fields",
                   {"d", "f", "r", "20001", "20001", "1"},
                   "",
                   1,
                   "rangeasc: argument 4, the first year, is \"20001\": longer than its field of 4 "
                   "characters\n"
                   "rangeasc: argument 5, the last year, is \"20001\": longer than its field of 4 "
                   "characters\n",
                   "d\\ | f | r | 2000 2000 1"},
        parms_case{
            "letters_after_a_year",
            {"d", "f", "r", "2000abc", "2000", "1"},
            "",
            1,
            "rangeasc: argument 4, the first year, is \"2000abc\": longer than its field of 4 "
            "characters\n",
            "d\\ | f | r | 2000 2000 1"},
        parms_case{"negative_layers",
                   {"d", "f", "r", "2000", "2000", "-1"},
                   "",
                   1,
                   "rangeasc: the number of layers (argument 6) is -1; at least 1 is needed\n",
                   "d\\ | f | r | 2000 2000 -1"},
        parms_case{"sign_alone",
                   {"d", "f", "r", "-", "2000", "1"},
                   "",
                   2,
                   bad_integer(4, "-", 4),
                   "d\\ | f | r | 0 0 0"},
        parms_case{"decimal_point",
                   {"d", "f", "r", "2000", "1.5", "1"},
                   "",
                   2,
                   bad_integer(5, "1.5", 4),
                   "d\\ | f | r | 2000 0 0"},
        parms_case{"tab_before_layers",
                   {"d", "f", "r", "2000", "2000", "\t1"},
                   "",
                   2,
                   bad_integer(6, "\t1", 2),
                   "d\\ | f | r | 2000 2000 0"},
        parms_case{"two_signs",
                   {"d", "f", "r", "2000", "2000", "+-"},
                   "",
                   2,
                   bad_integer(6, "+-", 2),
                   "d\\ | f | r | 2000 2000 0"},
        parms_case{"option_value_after_an_option", six_and({"--plain-header", "extra"}), "", 1,
                   "rangeasc: unknown option \"extra\"" + testing_support::options_are,
                   six_set + " | plain header"},
        parms_case{"empty_option", six_and({""}), "", 1,
                   "rangeasc: unknown option \"\"" + testing_support::options_are, six_set},
        parms_case{"option_in_capitals_and_its_value", six_and({"--PRJ", "x"}), "", 1,
                   "rangeasc: unknown option \"--PRJ\"" + testing_support::options_are +
                       "rangeasc: unknown option \"x\"" + testing_support::options_are,
                   six_set},
        // {dir} is a folder holding these files (see option_files).
        parms_case{"prj_empty", six_and({"--prj", "{dir}empty.prj"}), "", 1,
                   "rangeasc: the --prj file {dir}empty.prj is empty\n", six_set},
        parms_case{"prj_only_a_byte_order_mark", six_and({"--prj", "{dir}mark.prj"}), "", 1,
                   "rangeasc: the --prj file {dir}mark.prj is empty\n", six_set},
        parms_case{"prj_of_the_largest_size", six_and({"--prj", "{dir}largest.prj"}), "",
                   std::nullopt, "", six_set + " | prj"},
        parms_case{"prj_one_byte_too_large", six_and({"--prj", "{dir}too_large.prj"}), "", 1,
                   "rangeasc: the --prj file {dir}too_large.prj is larger than 1 MiB; it should "
                   "hold one coordinate system\n",
                   six_set}),
    [](const auto& info) { return std::string(info.param.name); });

// The options under the arguments fill each line of the synopsis: no line
// is wider than 80 columns, and the first option of the next line would not
// have fitted after the blank that separates options.
TEST(UsageText, SynopsisFillsEachLineToEightyColumns) {
  std::vector<std::string> lines;
  const std::string synopsis = usage_synopsis();
  // Starts behind the first newline, so the synopsis's first line is left out and only the option
  // lines are measured. The text has to end in a newline: each search then finds one, and start
  // reaches size() after the last line.
  for (std::size_t start = synopsis.find('\n') + 1; start < synopsis.size();) {
    const std::size_t end = synopsis.find('\n', start);
    lines.push_back(synopsis.substr(start, end - start));
    start = end + 1;
  }
  // At least three lines are needed for the comparison of neighbours below to mean something.
  // ASSERT ends the test here, since with fewer lines the loop would pass while checking little.
  ASSERT_GT(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 80u) << lines[i];
    // Nothing follows the last line, so it may be as short as it likes; this also keeps the access
    // to i + 1 within the vector.
    if (i + 1 == lines.size()) continue;
    const std::string& next = lines[i + 1];
    // One past the closing bracket of the next line's first option, counted from the start of that
    // line, so the indentation is still included.
    const std::size_t first_option_end = next.find(']') + 1;
    // Taking off the 16 columns of indentation leaves the option's own width, and the 1 is the
    // separating blank. If the next line starts with "[--full-grid]", 13 wide, the end is 29: a
    // line of 70 columns gives 70 + 1 + 13 = 84 and passes, while one of 60 gives 74, meaning the
    // option was moved down too early.
    EXPECT_GT(lines[i].size() + 1 + (first_option_end - 16), 80u) << lines[i] << "\n" << next;
  }
}

// Each option's entry: its line begins with two blanks and the option, every
// line of its help stands in the help column, and names of every width put
// their help where it belongs, on their line or the next.
TEST(UsageText, EveryOptionsHelpStandsInTheHelpColumn) {
  // The help is cut into lines at its newlines. As in the synopsis test, the last line needs its
  // newline as well, or the loop would not end.
  const std::string help = options_help();
  std::size_t entries = 0;
  for (std::size_t start = 0; start < help.size();) {
    const std::size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    start = end + 1;
    // Two blanks and two dashes mark the first line of an entry. Any other line is taken as help
    // carried on from the line above.
    if (line.starts_with("  --")) {
      ++entries;
      // The search starts at column 2, past the blanks that indent the option, so the first pair
      // of blanks found is the space between the name and its help.
      const std::size_t gap = line.find("  ", 2);
      // With no such pair the name was too wide to share its line, and its help stands on the
      // following line, which the other branch checks.
      if (gap != std::string::npos) {
        // The help column is 20, counted from 0. "  --check" takes 9 columns, so 11 blanks have to
        // follow it.
        EXPECT_EQ(line.find_first_not_of(' ', gap), 20u) << line;
      }
    } else {
      // Exactly 20 blanks: fewer fail the first condition, more fail the second.
      EXPECT_TRUE(line.starts_with(std::string(20, ' ')) && line[20] != ' ') << line;
    }
  }
  // Catches an option that is missing from the help or listed twice, which the checks on single
  // lines would let pass.
  EXPECT_EQ(entries, every_option().size());
}

}  // namespace
