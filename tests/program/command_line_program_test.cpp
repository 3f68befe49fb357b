// Whole-program tests of the command line: messages, summary, exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program.h"

namespace {

using testing_support::run_rangeasc_exe;

const char* const messages[6] = {
    " The first parameter should be the pathway to the Brolvia files.\r\n",
    " The second parameter should be the name of the input file to be processed.\r\n",
    " The third parameter should be the pathway and root of the files to be created.\r\n",
    " The fourth parameter should be the first year to be processed.\r\n",
    " The fifth parameter should be the last year to be processed.\r\n",
    " The sixth parameter should be number of layers to be processed.\r\n",
};

std::string all_messages() {
  std::string text;
  for (const char* m : messages) text += m;
  return text;
}

std::string summary(const std::string& source, const std::string& root, int first, int last,
                    int layers) {
  auto field = [](int v) {
    std::string digits = std::to_string(v);
    return std::string(11 - digits.size(), ' ') + digits;
  };
  return "  \r\n Exporting data from " + source + " to files named like " + root +
         " starting with year " + field(first) + " and ending with year " + field(last) +
         " and including " + field(layers) + "  layer(s).\r\n";
}

TEST(CommandLine, NoArgumentsPrintsAllSixMessagesAndFails) {
  const auto result = run_rangeasc_exe({});
  EXPECT_EQ(result.out, all_messages());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
}

TEST(CommandLine, HelpAloneIsAnsweredWithAllMessagesAndSuccess) {
  for (const char* help : {"-h", "help"}) {
    const auto result = run_rangeasc_exe({help});
    EXPECT_EQ(result.out, all_messages()) << help;
    EXPECT_EQ(result.status, 0) << help;
  }
}

TEST(CommandLine, RejectedArgumentsPrintOnlyTheirMessages) {
  const struct {
    std::vector<std::string> arguments;
    std::string out;
    int status;
  } cases[] = {
      {{"-h", "f", "r", "2000", "2000", "1"}, messages[0], 0},
      {{"dir", "   ", "r", "2000", "2000", "1"}, messages[1], 1},
      {{"dir", "f", "r", "2000", "2000"}, messages[5], 1},
      {{"dir", "f", "", "", "2000", "1"}, std::string(messages[2]) + messages[3], 1},
  };
  for (const auto& c : cases) {
    const auto result = run_rangeasc_exe(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
  }
}

TEST(CommandLine, HelpSpellingsOtherThanExactAreDirectories) {
  // "HELP" and "--help" name directories; the run gets as far as the cell table.
  for (const char* name : {"HELP", "--help", "-H"}) {
    const auto result = run_rangeasc_exe({name, "f", "r", "2000", "2000", "1"});
    EXPECT_EQ(result.out.rfind(summary(std::string(name) + "\\f", "r", 2000, 2000, 1), 0), 0u)
        << result.out;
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
      {"20000", "123", 2000, 12}, {"99", "3", 99, 3},        {"  2000", "3", 20, 3},
      {"    5", "3", 0, 3},       {"-200", "3", -200, 3},    {"- 5", "3", -5, 3},
      {"-   7", "3", 0, 3},       {"2000abc", "3", 2000, 3}, {"2 00", "3", 200, 3},
      {"+12", "+1", 12, 1},
  };
  for (const auto& c : cases) {
    const auto result = run_rangeasc_exe({"d\\", "f", "r", c.year, c.year, c.layers});
    const std::string expected = summary("d\\f", "r", c.year_read, c.year_read, c.layers_read);
    EXPECT_EQ(result.out.substr(0, expected.size()), expected) << c.year << " " << c.layers;
  }
}

TEST(CommandLine, BadIntegerFieldEndsTheRunWhenRead) {
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"", "f", "r", "20a0", "2000", "1"}, messages[0]},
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
  const std::string expected = summary(directory + "\\" + name, "r", 2000, 2000, 1);
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
}

TEST(CommandLine, DirectoryEndingInBackslashIsKept) {
  const auto result = run_rangeasc_exe({"D:\\m\\", "f", "r", "2000", "2000", "1"});
  const std::string expected = summary("D:\\m\\f", "r", 2000, 2000, 1);
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
}

}  // namespace
