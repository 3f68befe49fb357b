// Whole-program tests of the command line: messages, summary, usage, options
// and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/program.h"

namespace {

using testing_support::argument_message;
using testing_support::argument_messages;
using testing_support::options_are;
using testing_support::read_file;
using testing_support::run_rangeasc_exe;
using testing_support::shown_path;
using testing_support::summary_lines;
using testing_support::temp_dir;
using testing_support::write_file;

// The version the build declares for the project, which the program shows.
std::string declared_version() {
  const std::string build =
      read_file(std::filesystem::path(RANGEASC_SOURCE_DIR) / "CMakeLists.txt");
  const std::string declared = "project(rangeasc VERSION ";
  const std::size_t at = build.find(declared);
  if (at == std::string::npos) return "(no version declared)";
  const std::size_t start = at + declared.size();
  return build.substr(start, build.find(' ', start) - start);
}

TEST(CommandLine, NoArgumentsPrintsAllSixMessagesAndTheUsageAndFails) {
  const auto result = run_rangeasc_exe({});
  EXPECT_EQ(result.out, argument_messages());
  EXPECT_EQ(result.err, usage_text());
  EXPECT_EQ(result.status, 1);
}

TEST(CommandLine, HelpAloneIsAnsweredWithAllMessagesTheUsageAndSuccess) {
  for (const char* help : {"-h", "help"}) {
    const auto result = run_rangeasc_exe({help});
    EXPECT_EQ(result.out, argument_messages()) << help;
    EXPECT_EQ(result.err, usage_text()) << help;
    EXPECT_EQ(result.status, 0) << help;
  }
}

TEST(CommandLine, UsageShowsTheCallTheVersionAndTheOptions) {
  const std::string usage = usage_text();
  EXPECT_EQ(usage.rfind("Usage: rangeasc <model directory> <model output file> <output root>", 0),
            0u);
  for (const std::string& piece :
       {"rangeasc " + declared_version() + ":", std::string("--plain-header"),
        std::string("--prj FILE"), std::string("number of layers per month")}) {
    EXPECT_NE(usage.find(piece), std::string::npos) << piece;
  }
}

TEST(CommandLine, RejectedArgumentsPrintOnlyTheirMessages) {
  const struct {
    std::vector<std::string> arguments;
    std::string out;
    int status;
  } cases[] = {
      {{"-h", "f", "r", "2000", "2000", "1"}, argument_message(1), 0},
      {{"dir", "   ", "r", "2000", "2000", "1"}, argument_message(2), 1},
      {{"dir", "f", "r", "2000", "2000"}, argument_message(6), 1},
      {{"dir", "f", "", "", "2000", "1"}, argument_message(3) + argument_message(4), 1},
  };
  for (const auto& c : cases) {
    const auto result = run_rangeasc_exe(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, usage_text());
  }
}

// Options follow the six arguments. One that cannot be used stops the run
// before the summary and the cell table: the model directory here does not
// exist, so a run that went on would print its summary and a stop.
TEST(CommandLine, UnusableOptionsStopBeforeTheCellTable) {
  temp_dir dir;
  write_file(dir.path() / "empty.prj", "");
  write_file(dir.path() / "mark.prj", "\xEF\xBB\xBF");
  const std::string missing = dir.prefix() + "missing.prj";
  const std::vector<std::string> six = {
      dir.prefix() + "nowhere", "f", dir.prefix() + "g", "2000", "2000", "1"};
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"--bogus"}, "rangeasc: unknown option \"--bogus\"" + options_are},
      {{"--plain-header", "extra"}, "rangeasc: unknown option \"extra\"" + options_are},
      {{""}, "rangeasc: unknown option \"\"" + options_are},
      {{"--PRJ", "x"},
       "rangeasc: unknown option \"--PRJ\"" + options_are + "rangeasc: unknown option \"x\"" +
           options_are},
      {{"--prj"}, "rangeasc: --prj needs the name of a file holding the coordinate system\n"},
      {{"--prj", missing},
       "rangeasc: cannot open the --prj file " + missing + ": No such file or directory\n"},
      {{"--prj", dir.prefix()},
       "rangeasc: cannot open the --prj file " + dir.prefix() + ": Is a directory\n"},
      {{"--prj", dir.prefix() + "empty.prj"},
       "rangeasc: the --prj file " + dir.prefix() + "empty.prj is empty\n"},
      {{"--prj", dir.prefix() + "mark.prj"},
       "rangeasc: the --prj file " + dir.prefix() + "mark.prj is empty\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = six;
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto result = run_rangeasc_exe(arguments);
    EXPECT_EQ(result.out, "") << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1) << c.err;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(CommandLine, UnusableOptionBesideHelpFailsAndShowsTheUsage) {
  const auto result = run_rangeasc_exe({"-h", "f", "r", "2000", "2000", "1", "--bogus"});
  EXPECT_EQ(result.out, argument_message(1));
  EXPECT_EQ(result.err, "rangeasc: unknown option \"--bogus\"" + options_are + usage_text());
  EXPECT_EQ(result.status, 1);
}

TEST(CommandLine, HelpSpellingsOtherThanExactAreDirectories) {
  // "HELP" and "--help" name directories; the run gets as far as the cell table.
  for (const char* name : {"HELP", "--help", "-H"}) {
    const auto result = run_rangeasc_exe({name, "f", "r", "2000", "2000", "1"});
    EXPECT_EQ(result.out.rfind(summary_lines(std::string(name) + "\\f", "r", 2000, 2000, 1), 0), 0u)
        << result.out;
    EXPECT_EQ(result.err, "rangeasc: cannot open " + shown_path(std::string(name) + "\\") +
                              "Rng_Data.vkd: No such file or directory\n");
  }
}

TEST(CommandLine, SummaryOfTheWorkedExample) {
  const auto result =
      run_rangeasc_exe({"D:\\model", "out.bin", "D:\\exp\\grid", "2000", "2001", "2"});
  const std::string expected =
      "  \r\n Exporting data from D:\\model\\out.bin to files named like D:\\exp\\grid starting "
      "with year        2000 and ending with year        2001 and including           2  "
      "layer(s).\r\n";
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
}

TEST(CommandLine, IntegerFieldsReadTheirLeadingCharacters) {
  const struct {
    const char* year;
    const char* layers;
    int year_read;
    int layers_read;
  } cases[] = {
      {"99", "3", 99, 3},    {"-200", "3", -200, 3}, {"- 5", "3", -5, 3},
      {"2 00", "3", 200, 3}, {"+12", "+1", 12, 1},   {"2000", "99", 2000, 99},
  };
  for (const auto& c : cases) {
    const auto result = run_rangeasc_exe({"d\\", "f", "r", c.year, c.year, c.layers});
    const std::string expected =
        summary_lines("d\\f", "r", c.year_read, c.year_read, c.layers_read);
    EXPECT_EQ(result.out.substr(0, expected.size()), expected) << c.year << " " << c.layers;
  }
}

// Numbers a run cannot use stop it before anything is read: characters
// beyond a field (which would be dropped unseen), years in the wrong order,
// fewer than one layer.
TEST(CommandLine, UnusableNumbersStopBeforeAnythingIsRead) {
  const struct {
    std::vector<std::string> numbers;
    std::string err;
  } cases[] = {
      {{"20001", "20001", "1"},
       "rangeasc: argument 4, the first year, is \"20001\": longer than its field of 4 "
       "characters\nrangeasc: argument 5, the last year, is \"20001\": longer than its field "
       "of 4 characters\n"},
      {{"2000abc", "2000", "1"},
       "rangeasc: argument 4, the first year, is \"2000abc\": longer than its field of 4 "
       "characters\n"},
      {{"  2000", "2000", "1"},
       "rangeasc: argument 4, the first year, is \"  2000\": longer than its field of 4 "
       "characters\n"},
      {{"2000", "2000", "123"},
       "rangeasc: argument 6, the number of layers, is \"123\": longer than its field of 2 "
       "characters\n"},
      {{"2001", "2000", "1"},
       "rangeasc: the first year (argument 4), 2001, is after the last year (argument 5), "
       "2000\n"},
      {{"2000", "2000", "0"},
       "rangeasc: the number of layers (argument 6) is 0; at least 1 is needed\n"},
      {{"2000", "2000", "-1"},
       "rangeasc: the number of layers (argument 6) is -1; at least 1 is needed\n"},
  };
  for (const auto& c : cases) {
    const auto result =
        run_rangeasc_exe({"missing", "f", "r", c.numbers[0], c.numbers[1], c.numbers[2]});
    EXPECT_EQ(result.out, "") << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1) << c.err;
  }
}

TEST(CommandLine, VersionAloneIsPrinted) {
  const auto result = run_rangeasc_exe({"--version"});
  EXPECT_EQ(result.out, "rangeasc " + declared_version() + "\r\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(CommandLine, BadIntegerFieldEndsTheRunWhenRead) {
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"", "f", "r", "20a0", "2000", "1"}, argument_message(1)},
      {{"d", "f", "r", "-", "2000", "1"}, ""},
      {{"d", "f", "r", "2000", "1.5", "1"}, ""},
      {{"d", "f", "r", "2000", "2000", "\t1"}, ""},
      {{"d", "f", "r", "2000", "2000", "+-"}, ""},
  };
  for (const auto& c : cases) {
    const auto result = run_rangeasc_exe(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("Error termination"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("get_parms"), std::string::npos) << result.err;
  }
}

TEST(CommandLine, LongArgumentsAreKeptWhole) {
  const std::string directory = std::string(120, 'd');
  const std::string name = std::string(40, 'n');
  const auto result = run_rangeasc_exe({directory, name, "r", "2000", "2000", "1"});
  const std::string expected = summary_lines(directory + "\\" + name, "r", 2000, 2000, 1);
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
}

TEST(CommandLine, DirectoryEndingInBackslashIsKept) {
  const auto result = run_rangeasc_exe({"D:\\m\\", "f", "r", "2000", "2000", "1"});
  const std::string expected = summary_lines("D:\\m\\f", "r", 2000, 2000, 1);
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
}

}  // namespace
