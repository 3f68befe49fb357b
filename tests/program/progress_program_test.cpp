// The progress line: on the error stream when it is a terminal and standard
// output is not, and nowhere else. The program runs under a pseudo-terminal
// made by script(1), started by a shell as a user's would be.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/model_directory.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::model_directory;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_program;

std::string quoted(const std::string& word) {
  std::string text = "'";
  for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// Runs the command line under script(1): the shell it starts has the
// pseudo-terminal as its standard input, output and error stream, and
// redirections may move standard output away from it. The result's out is
// what reached the terminal.
program_result at_a_terminal(const std::vector<std::string>& arguments,
                             const std::string& redirection, const std::string& before = "") {
  std::string command = before + quoted(RANGEASC_EXE);
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  return run_program("/usr/bin/script", {"-qec", command + redirection, "/dev/null"});
}

class progress_model : public model_directory {
 public:
  progress_model() {
    cell_table("2 3 2 0.0 0.0 3.0 2.0 1.0 2000 2001\n1 1 1 1 1\n2 1 3 2 1\n");
    model_output(2, 2000, 2, 2, [](int year, int month, int layer) {
      return std::vector<float>{static_cast<float>(year + month), static_cast<float>(layer)};
    });
    output_to(path());
  }
};

TEST(ProgressLine, ShownWhenOnlyTheErrorStreamIsATerminal) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script (bsdutils) is not installed";
  progress_model model;
  const std::vector<std::string> arguments = model.arguments(2000, 2001, 2, {"--full-grid"});
  const program_result plain = testing_support::run_rangeasc_exe(arguments);
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");  // the error stream is a pipe: no progress

  const fs::path log = model.path() / "run.log";
  const program_result logged = at_a_terminal(arguments, " > " + quoted(log.string()));
  EXPECT_EQ(logged.status, 0);
  // Standard output as ever, every line in the log.
  EXPECT_EQ(read_file(log), plain.out);
  // The line rewrites itself from the start and is closed by the last one;
  // the terminal turns its LF into CR LF.
  const std::string& terminal = logged.out;
  EXPECT_TRUE(terminal.starts_with("\rrangeasc: 0 of 48 grids (0%), 0:00 elapsed")) << terminal;
  const std::size_t closing = terminal.rfind("\rrangeasc: 48 of 48 grids (100%), ");
  ASSERT_NE(closing, std::string::npos) << terminal;
  EXPECT_NE(terminal.find(" written in 0:0", closing), std::string::npos) << terminal;
  EXPECT_TRUE(terminal.ends_with("\r\n")) << terminal;
  EXPECT_EQ(terminal.find('\n'), terminal.size() - 1) << terminal;

  // Both streams at the terminal: the console lines are the progress.
  const program_result both = at_a_terminal(arguments, "");
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out.find("grids ("), std::string::npos) << both.out;
  EXPECT_NE(both.out.find("Exporting layer"), std::string::npos) << both.out;
}

// Every rewrite of the line, as the terminal received it.
std::vector<std::string> progress_lines(const std::string& terminal) {
  std::vector<std::string> lines;
  for (std::size_t start = terminal.find('\r'); start != std::string::npos;) {
    const std::size_t end = terminal.find_first_of("\r\n", start + 1);
    lines.push_back(terminal.substr(start + 1, end - start - 1));
    start = end == std::string::npos ? end : terminal.find('\r', end);
  }
  return lines;
}

TEST(ProgressLine, WithoutGridsCountsTheCubesSlicesAndBytes) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script (bsdutils) is not installed";
  progress_model model;
  const fs::path cube = model.path() / "cube.nc";
  const fs::path log = model.path() / "run.log";
  const program_result logged =
      at_a_terminal(model.arguments(2000, 2001, 2, {"--no-grids", "--netcdf", cube.string()}),
                    " > " + quoted(log.string()));
  ASSERT_EQ(logged.status, 0) << logged.out;
  const std::size_t closing = logged.out.rfind("\rrangeasc: 48 of 48 slices (100%), ");
  ASSERT_NE(closing, std::string::npos) << logged.out;
  EXPECT_NE(logged.out.find(" kB written in 0:0", closing), std::string::npos) << logged.out;
}

TEST(ProgressLine, NeverWiderThanTheTerminal) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script (bsdutils) is not installed";
  progress_model model;
  const fs::path log = model.path() / "run.log";
  const program_result logged =
      at_a_terminal(model.arguments(2000, 2001, 2, {"--full-grid"}), " > " + quoted(log.string()),
                    "stty cols 30 rows 10; ");
  ASSERT_EQ(logged.status, 0) << logged.out;
  const std::vector<std::string> lines = progress_lines(logged.out);
  ASSERT_FALSE(lines.empty()) << logged.out;
  for (const std::string& line : lines) EXPECT_LE(line.size(), 29u) << line;
  EXPECT_EQ(lines.front(), "rangeasc: 0 of 48 grids (0%),");
}

TEST(ProgressLine, AStopEndsTheLineBeforeItsReport) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script (bsdutils) is not installed";
  progress_model model;
  // The first block of 2001 holds another cell count: a stop there. (Years
  // the file does not hold are refused before the first grid.)
  std::string bytes = read_file(model.model_output_file());
  bytes.replace(24 * 20, 4, testing_support::float_records({9}));
  model.model_output(bytes);
  const fs::path log = model.path() / "run.log";
  const program_result logged =
      at_a_terminal(model.arguments(2000, 2001, 2), " > " + quoted(log.string()));
  EXPECT_EQ(logged.status, 1);
  // The stop's error-stream line starts a line of its own.
  const std::size_t failure = logged.out.find("does not hold the 2 cells of the cell table");
  ASSERT_NE(failure, std::string::npos) << logged.out;
  const std::size_t report = logged.out.rfind("rangeasc: ", failure);
  ASSERT_TRUE(report != std::string::npos && report > 0) << logged.out;
  EXPECT_EQ(logged.out[report - 1], '\n') << logged.out;
  EXPECT_NE(logged.out.rfind("\rrangeasc: 24 of 48 grids", report), std::string::npos)
      << logged.out;
  EXPECT_EQ(logged.out.find(" in 0:0"), std::string::npos) << logged.out;  // no closing line
}

}  // namespace
