// Whole-program tests of a hostile machine and a hostile user: standard
// descriptors closed, a file size limit, named pipes and devices where files
// should be, a grid or .prj name that reaches an input, an earlier output or
// the console, a second run on the same root, interrupts mid-run, a console
// that cannot take lines, memory running out at any allocation, and cell
// tables of endless bytes. Each run is the real executable on real files,
// started as a shell would start it; its console, error stream, status and
// files are compared with what a sound run leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/model_directory.h"
#include "support/program.h"

namespace {

using testing_support::child_limits;
using testing_support::count_of;
using testing_support::first_difference;
using testing_support::float_records;
using testing_support::model_directory;
using testing_support::program_result;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::running_program;
using testing_support::sanitized_build;
using testing_support::shown_path;
using testing_support::two_cell_year;
using testing_support::two_cell_year_grids;
using testing_support::uncreated_grid_line;
using testing_support::worked_example_header;
using testing_support::worked_example_table;
using testing_support::worked_example_values;
using testing_support::write_file;
namespace fs = std::filesystem;

// The worked cell table and the two-cell year; grids go next to them under
// "grid". Every run exports that one year, one layer.
void write_two_cell_year(model_directory& model) {
  model.cell_table(worked_example_table);
  model.model_output(two_cell_year());
}

// The error-stream line of a file that cannot be opened or created, its path
// as the host opened it.
std::string cannot(const char* action, const std::string& path, const char* reason) {
  return std::string("rangeasc: cannot ") + action + " " + shown_path(path) + ": " + reason + "\n";
}

// The grids before month are those of an undisturbed run; none after it exists.
void expect_grids_before(const model_directory& model, int month) {
  for (int earlier = 1; earlier < month; ++earlier) {
    EXPECT_EQ(model.grid(2000, earlier), two_cell_year_grids()[earlier - 1]) << earlier;
  }
  for (int later = month + 1; later <= 12; ++later) {
    EXPECT_FALSE(fs::exists(model.grid_path(2000, later))) << later;
  }
}

// Closed standard descriptors: no grid file may take their place.
class ClosedStandardDescriptors : public ::testing::TestWithParam<std::vector<int>> {};

// February's block says 1999: its two console lines come while its grid is
// open, the moment a grid file could have taken standard output.
void write_year_with_february_of_1999(model_directory& model) {
  std::string model_output = two_cell_year();
  const std::string year_1999 = float_records({1999.0f});
  model_output.replace(5 * 4 + 4, 4, year_1999);
  model.cell_table(worked_example_table);
  model.model_output(model_output);
}

TEST_P(ClosedStandardDescriptors, GridsAndStatusAreThoseOfAnUndisturbedRun) {
  const std::vector<int>& closed = GetParam();
  model_directory model;
  write_year_with_february_of_1999(model);
  const program_result reference = model.run(2000, 2000, 1);
  ASSERT_NE(reference.out.find("and the year read-in"), std::string::npos);
  const auto result = model.run_limited(2000, 2000, 1, {.closed_descriptors = closed});
  EXPECT_EQ(result.status, reference.status) << result.err;
  auto is_closed = [&](int descriptor) {
    return std::find(closed.begin(), closed.end(), descriptor) != closed.end();
  };
  if (!is_closed(1)) {
    EXPECT_EQ(result.out, reference.out);
  }
  if (!is_closed(2)) {
    EXPECT_EQ(result.err, reference.err);
  }
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(model.grid(2000, month), two_cell_year_grids()[month - 1]) << month;
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStandardDescriptors,
                         ::testing::Values(std::vector<int>{1}, std::vector<int>{0},
                                           std::vector<int>{2}, std::vector<int>{1, 2},
                                           std::vector<int>{0, 1, 2}));

// A minimal system without a null device: a closed standard output is
// still taken before any file of the run can take its place. The run starts
// in a mount namespace of its own whose /dev is empty.
TEST(ClosedStandardOutput, IsTakenEvenWithoutANullDevice) {
  if (!testing_support::has_mount_namespaces()) {
    GTEST_SKIP() << "no user and mount namespaces here";
  }
  model_directory model;
  write_year_with_february_of_1999(model);
  const program_result reference = model.run(2000, 2000, 1);
  std::vector<std::string> arguments = {
      "-Urm", "/bin/sh",
      "-c",   "mount -t tmpfs tmpfs /dev || exit 99\nexe=$1; shift\nexec \"$exe\" \"$@\" >&-\n",
      "sh",   RANGEASC_EXE};
  for (const auto& a : model.arguments(2000, 2000, 1)) arguments.push_back(a);
  const auto result = testing_support::run_program("/usr/bin/unshare", arguments);
  if (result.status == 99) GTEST_SKIP() << "/dev cannot be replaced here";
  EXPECT_EQ(result.status, reference.status) << result.err;
  EXPECT_EQ(result.err, reference.err);
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(model.grid(2000, month), two_cell_year_grids()[month - 1]) << month;
  }
}

// A grid name that reaches an input: the same name, a hard link or a
// symbolic link. The input keeps every byte.
struct input_as_grid_case {
  const char* name;
  const char* input;  // "model output" or "cell table"
  const char* how;    // "same name", "hard link" or "symbolic link"
  int month;          // the grid whose name reaches the input
};
void PrintTo(const input_as_grid_case& c, std::ostream* out) { *out << c.name; }

class InputAsGrid : public ::testing::TestWithParam<input_as_grid_case> {};

TEST_P(InputAsGrid, IsRefusedBeforeAByteIsWritten) {
  const auto& c = GetParam();
  model_directory model;
  write_two_cell_year(model);
  const fs::path grid = model.grid_path(2000, c.month);
  const std::string how = c.how;
  if (how == "same name") {
    model.name_model_output(grid.filename().string());
  } else {
    const fs::path input =
        std::string(c.input) == "cell table" ? model.cell_table_file() : model.model_output_file();
    how == "hard link" ? fs::create_hard_link(input, grid) : fs::create_symlink(input, grid);
  }
  const auto result = model.run(2000, 2000, 1);
  EXPECT_EQ(result.status, 1) << result.err;
  const std::string shown_grid = model.system_grid_path(2000, c.month);
  EXPECT_EQ(result.err, cannot("create", shown_grid, "the file is one of the run's input files"));
  EXPECT_TRUE(result.out.ends_with(uncreated_grid_line(shown_grid) +
                                   " The file is one of the run's input files.\r\n"))
      << result.out;
  EXPECT_EQ(read_file(model.cell_table_file()), worked_example_table);
  EXPECT_EQ(read_file(model.model_output_file()), two_cell_year());
  expect_grids_before(model, c.month);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputAsGrid,
    ::testing::Values(
        input_as_grid_case{"ModelOutputOfTheSameName", "model output", "same name", 1},
        input_as_grid_case{"HardLinkToModelOutput", "model output", "hard link", 1},
        input_as_grid_case{"SymbolicLinkToModelOutput", "model output", "symbolic link", 2},
        input_as_grid_case{"SymbolicLinkToCellTable", "cell table", "symbolic link", 3},
        input_as_grid_case{"HardLinkToCellTable", "cell table", "hard link", 12}),
    [](const auto& info) { return std::string(info.param.name); });

// A grid or .prj whose name reaches another file of the run: a file it has
// already written (a hard or symbolic link, as a dedup tool or cp -al leaves
// them), one of its inputs, or the file its standard output or error stream
// goes to. The name is refused before a byte is written there, and the file
// it reaches keeps what it held.
struct reached_file_case {
  const char* name;
  const char* culprit;      // "grid" or "prj"
  int month;                // of the culprit
  const char* reaches;      // "grid 1", "prj 1", "model output", "cell table", "standard output"
                            // or "error stream"
  const char* how;          // "hard link", "symbolic link", "same name" or "redirection"
  const char* reason_line;  // on the console, after the creation failure
};

void PrintTo(const reached_file_case& c, std::ostream* out) { *out << c.name; }

class OutputThatIsAnotherFileOfTheRun : public ::testing::TestWithParam<reached_file_case> {};

std::string prj_path_of(const std::string& grid_path) {
  return grid_path.substr(0, grid_path.size() - 4) + ".prj";
}

TEST_P(OutputThatIsAnotherFileOfTheRun, IsRefusedNamingWhatItIs) {
  const auto& c = GetParam();
  model_directory model;
  write_two_cell_year(model);
  const std::string prj_text = "GEOGCS[\"GCS_WGS_1984\"]\r\n";
  write_file(model.path() / "wgs84.prj", prj_text);
  const bool culprit_is_prj = std::string(c.culprit) == "prj";
  const auto system_path = [&](const std::string& what, int month) {
    const std::string grid = model.system_grid_path(2000, month);
    return what == "prj" ? prj_path_of(grid) : grid;
  };
  const std::string culprit_system = system_path(c.culprit, c.month);
  const fs::path culprit = culprit_is_prj
                               ? fs::path(prj_path_of(model.grid_path(2000, c.month).string()))
                               : model.grid_path(2000, c.month);
  const std::string reaches = c.reaches;
  const std::string how = c.how;
  fs::path reached;
  std::string reason;
  if (reaches == "grid 1" || reaches == "prj 1") {
    const bool prj = reaches == "prj 1";
    reached =
        prj ? fs::path(prj_path_of(model.grid_path(2000, 1).string())) : model.grid_path(2000, 1);
    reason = "the file is one the run has already written, as " +
             shown_path(system_path(prj ? "prj" : "grid", 1));
  } else if (reaches == "model output" || reaches == "cell table") {
    reached = reaches == "model output" ? model.model_output_file() : model.cell_table_file();
    reason = "the file is one of the run's input files";
  } else {
    reason = "the file is the run's " + reaches;
  }
  child_limits limits;
  if (how == "hard link") {
    write_file(reached, "");
    fs::create_hard_link(reached, culprit);
  } else if (how == "symbolic link") {
    fs::create_symlink(reached, culprit);
  } else if (how == "same name") {
    model.name_model_output(culprit.filename().string());
    reached = model.model_output_file();
  } else if (reaches == "standard output") {
    limits.console_file = culprit.string();
  } else {
    limits.error_file = culprit.string();
  }
  const auto result =
      model.run_limited(2000, 2000, 1, limits, {"--prj", (model.path() / "wgs84.prj").string()});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.err, cannot("create", culprit_system, reason.c_str()));
  EXPECT_TRUE(
      result.out.ends_with(uncreated_grid_line(culprit_system) + " " + c.reason_line + "\r\n"))
      << result.out;
  if (reaches == "grid 1") {
    EXPECT_EQ(read_file(reached), two_cell_year_grids()[0]);
  } else if (reaches == "prj 1") {
    EXPECT_EQ(read_file(reached), prj_text);
  } else if (reaches == "model output") {
    EXPECT_EQ(read_file(reached), two_cell_year());
  } else if (reaches == "cell table") {
    EXPECT_EQ(read_file(reached), worked_example_table);
  } else if (reaches == "standard output") {
    EXPECT_EQ(result.out.find("ncols"), std::string::npos);
  }
  expect_grids_before(model, culprit_is_prj ? c.month + 1 : c.month);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputThatIsAnotherFileOfTheRun,
    ::testing::Values(
        reached_file_case{"GridHardLinkedToAnEarlierGrid", "grid", 2, "grid 1", "hard link",
                          "The file is one the run has already written."},
        reached_file_case{"GridSymbolicLinkToAnEarlierPrj", "grid", 3, "prj 1", "symbolic link",
                          "The file is one the run has already written."},
        reached_file_case{"PrjOfTheModelOutputsName", "prj", 1, "model output", "same name",
                          "The file is one of the run's input files."},
        reached_file_case{"PrjSymbolicLinkToCellTable", "prj", 2, "cell table", "symbolic link",
                          "The file is one of the run's input files."},
        reached_file_case{"GridIsTheStandardOutput", "grid", 2, "standard output", "redirection",
                          "The file is the run's standard output."},
        reached_file_case{"PrjIsTheErrorStream", "prj", 1, "error stream", "redirection",
                          "The file is the run's error stream."}),
    [](const auto& info) { return std::string(info.param.name); });

// Another process holds a grid the way a run writing it does: an exclusive
// lock over the whole file, until it is told to let go.
class lock_holder {
 public:
  explicit lock_holder(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      const int handle = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (handle < 0 || ::fcntl(handle, F_SETLK, &lock) != 0) std::_Exit(1);
      if (::write(ready[1], "r", 1) != 1) std::_Exit(1);
      char ignored;
      while (::read(release_[0], &ignored, 1) > 0) {
      }
      std::_Exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char byte = 0;
    locked_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~lock_holder() {
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool locked_ = false;
};

TEST(ConcurrentRun, GridHeldByAnotherRunStopsThisRunBeforeItWritesThere) {
  model_directory model;
  write_two_cell_year(model);
  const std::string other_runs_lines = worked_example_header + "  partial";
  write_file(model.grid_path(2000, 3), other_runs_lines);
  lock_holder other_run(model.grid_path(2000, 3));
  ASSERT_TRUE(other_run.locked());
  const auto result = model.run(2000, 2000, 1);
  EXPECT_EQ(result.status, 1) << result.err;
  const std::string shown_grid = model.system_grid_path(2000, 3);
  EXPECT_EQ(result.err, cannot("create", shown_grid, "the file is being written by another run"));
  EXPECT_TRUE(result.out.ends_with(uncreated_grid_line(shown_grid) +
                                   " The file is being written by another run.\r\n"))
      << result.out;
  EXPECT_EQ(model.grid(2000, 3), other_runs_lines);
  expect_grids_before(model, 3);
}

// Interrupts, a terminal that went away (SIGHUP) among them: the run ends
// promptly with 128 + the signal, the console log whole (to a file or a
// pipe), one error-stream line naming what is incomplete, and the grid being
// written as far as it got, in whole lines.
struct interrupt_case {
  const char* name;
  int signal;
  bool console_to_file;
  bool inside_grid;  // otherwise while the cell table loads
  // With a summary by zone, counted while the rows are formatted: an older
  // summary stays as it was.
  bool with_summary = false;
};
void PrintTo(const interrupt_case& c, std::ostream* out) { *out << c.name; }

class Interrupt : public ::testing::TestWithParam<interrupt_case> {};

// A grid of 8192 by 4096 positions (637 MB when complete) that takes seconds
// to write, so the interrupt always lands inside it.
const char* const large_grid_table =
    "2 8192 4096 0 0 8192 4096 1 2000 2000\n"
    "1 1 1 1 1\n"
    "2 1 8192 4096 1\n";
constexpr std::size_t large_grid_rows = 4096;

// The worked cell table with 8 GB of nothing after the header's last value,
// on the header's own line: a sparse file the reader skips for seconds.
void write_slow_cell_table(const fs::path& path) {
  const std::string header = "2 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000 ";
  write_file(path, header);
  fs::resize_file(path, header.size() + (std::uintmax_t{8} << 30));
  std::FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  std::fputs("\n1 1 2 1 1\n2 1 4 2 1\n", file);
  std::fclose(file);
}

TEST_P(Interrupt, EndsPromptlyNamingWhatIsIncomplete) {
  const auto& c = GetParam();
  model_directory model;
  write_two_cell_year(model);
  if (c.inside_grid) {
    model.cell_table(large_grid_table);
  } else {
    write_slow_cell_table(model.cell_table_file());
  }
  child_limits limits;
  if (c.console_to_file) limits.console_file = (model.path() / "console.log").string();
  const fs::path summary = model.path() / "summary.csv";
  std::vector<std::string> options;
  if (c.with_summary) {
    write_file(summary, "an older summary");
    options = {"--summary", summary.string(), "--summary-by", "zone"};
  }
  running_program run = model.start(2000, 2000, 1, limits, options);
  const std::string wait_for = c.inside_grid ? "Exporting layer" : "Exporting data from";
  ASSERT_TRUE(run.wait_for_console(wait_for)) << run.finish().err;
  run.send_signal(c.signal);
  const auto result = run.finish();
  EXPECT_EQ(result.status, 128 + c.signal) << "signal " << result.signal;
  if (c.inside_grid) {
    EXPECT_EQ(result.err, "rangeasc: interrupted while writing " +
                              shown_path(model.system_grid_path(2000, 1)) +
                              "; that grid file is incomplete\n");
    EXPECT_TRUE(result.out.ends_with(progress_line(1, 1, 2000))) << result.out;
    const std::string grid = model.grid(2000, 1);
    EXPECT_TRUE(grid.starts_with(" ncols                 8192\r\n"));
    EXPECT_TRUE(grid.ends_with("\r\n"));
    EXPECT_GE(count_of(grid, "\n"), 6u);
    EXPECT_LT(count_of(grid, "\n"), 6 + large_grid_rows);
  } else {
    EXPECT_EQ(result.err, "rangeasc: interrupted while reading " +
                              shown_path(model.cell_table_path()) + "; no grid file was written\n");
    EXPECT_EQ(count_of(result.out, "\n"), 2u) << result.out;
    EXPECT_NE(result.out.find("Exporting data from"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(model.grid_path(2000, 1)));
  }
  EXPECT_FALSE(fs::exists(model.grid_path(2000, 2)));
  if (c.with_summary) {
    EXPECT_EQ(read_file(summary), "an older summary");
    for (const auto& entry : fs::directory_iterator(model.path())) {
      EXPECT_EQ(entry.path().filename().string().find(".rangeasc-"), std::string::npos)
          << entry.path();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Interrupt,
    ::testing::Values(interrupt_case{"SigintInsideAGridLogToFile", SIGINT, true, true},
                      interrupt_case{"SigtermInsideAGridLogToPipe", SIGTERM, false, true},
                      interrupt_case{"SigtermWhileLoadingLogToFile", SIGTERM, true, false},
                      interrupt_case{"SigintWhileLoadingLogToPipe", SIGINT, false, false},
                      interrupt_case{"SighupInsideAGridLogToPipe", SIGHUP, false, true},
                      interrupt_case{"SigintInsideAGridWithASummary", SIGINT, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A year of 99 layers of the two-cell grid: 1188 progress lines, more than a
// pipe holds.
void write_many_grids(model_directory& model) {
  model.cell_table(worked_example_table);
  model.model_output(2, 2000, 1, 99, worked_example_values);
}

// Standard output and the error stream on one pipe that nobody reads
// (rangeasc ... 2>&1 | sleep 600): once the pipe is full the run waits, and a
// termination request still ends it; the report nobody can read is given
// up, not waited for.
TEST(ConsoleNobodyReads, DoesNotHoldARunThatIsToEnd) {
  model_directory model;
  write_many_grids(model);
  running_program run =
      model.start(2000, 2000, 99, {.console_unread = true, .watchdog_seconds = 60});
  run.wait_for_full_console();
  run.send_signal(SIGTERM);
  const auto result = run.finish();
  EXPECT_EQ(result.status, 128 + SIGTERM) << "signal " << result.signal;
}

// A console that cannot take a line at once, or at all. Waiting for room
// loses no line; a console that fails for good does not stop the export,
// and once every grid is written the run ends with status 2 naming it.
struct console_case {
  const char* name;
  child_limits limits;
  int failure;  // the errno the error stream names; 0: the whole log arrives
};

void PrintTo(const console_case& c, std::ostream* out) { *out << c.name; }

class ConsoleThatCannotTakeALine : public ::testing::TestWithParam<console_case> {};

TEST_P(ConsoleThatCannotTakeALine, LosesNoGridAndNoLineUnsaid) {
  const auto& c = GetParam();
  if (!c.limits.console_device.empty() && !fs::exists(c.limits.console_device)) {
    GTEST_SKIP() << "no " << c.limits.console_device;
  }
  model_directory reference;
  write_many_grids(reference);
  const program_result sound = reference.run(2000, 2000, 99);
  ASSERT_EQ(sound.status, 0) << sound.err;
  model_directory model;
  write_many_grids(model);
  running_program run = model.start(2000, 2000, 99, c.limits);
  if (c.limits.console_nonblocking) run.wait_for_full_console();
  const auto result = run.finish();
  if (c.failure == 0) {
    EXPECT_EQ(result.status, 0) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.err, "");
    // The summary names the model directory, which differs; the rest is the same.
    const auto progress = [](const std::string& out) {
      return out.substr(std::min(out.find(" Exporting layer"), out.size()));
    };
    EXPECT_EQ(count_of(result.out, "\n"), count_of(sound.out, "\n"));
    EXPECT_EQ(first_difference(progress(sound.out), progress(result.out)), "");
  } else {
    EXPECT_EQ(result.status, 2) << "signal " << result.signal;
    EXPECT_EQ(result.err, std::string("rangeasc: cannot write standard output: ") +
                              std::strerror(c.failure) + "\n");
  }
  EXPECT_EQ(first_difference(reference.grid_files(), model.grid_files()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleThatCannotTakeALine,
    ::testing::Values(
        console_case{"PipeSetNotToWait", {.console_nonblocking = true, .watchdog_seconds = 120}, 0},
        console_case{
            "FullDevice", {.console_device = "/dev/full", .watchdog_seconds = 120}, ENOSPC}),
    [](const auto& info) { return std::string(info.param.name); });

// Memory runs out at the n-th allocation, either once or for good from there
// on, with the grids alone and with the cube too (whose writer thread and
// library loader allocate beside the main thread; what the netCDF and HDF5
// libraries take with malloc is not counted). The numbers tried are where
// the run's allocations change kind: the first call from each place in the
// code, the first and the last call, and a fixed sample of the rest.
// Sanitized builds put their own allocator in place of the preloaded one, so
// there the test is skipped.
struct memory_case {
  bool for_good;
  bool cube;
};

// The allocation numbers to try, from one run that logs every call's place.
std::vector<long> allocation_numbers_to_try(model_directory& model,
                                            const std::vector<std::string>& options) {
  const fs::path sites = model.path() / "sites";
  const auto logged =
      model.run_limited(2000, 2000, 1,
                        child_limits{.environment = {{"LD_PRELOAD", FAIL_NEW_LIBRARY},
                                                     {"RANGEASC_FAIL_NEW_SITES", sites.string()}}},
                        options);
  EXPECT_EQ(logged.status, 0) << logged.err;
  std::map<std::string, long> first_from;
  long last = 0;
  std::istringstream lines(read_file(sites));
  fs::remove(sites);
  long call = 0;
  for (std::string site; lines >> call >> site;) {
    last = std::max(last, call);
    auto [place, inserted] = first_from.try_emplace(site, call);
    if (!inserted) place->second = std::min(place->second, call);
  }
  std::set<long> numbers = {1, last};
  for (const auto& [site, first] : first_from) numbers.insert(first);
  std::mt19937 sample(20261218);
  std::uniform_int_distribution<long> any(1, std::max(last, 1L));
  for (int i = 0; i < 24; ++i) numbers.insert(any(sample));
  std::cout << "[ tried    ] " << numbers.size() << " of " << last << " allocation numbers, "
            << first_from.size() << " places\n";
  return {numbers.begin(), numbers.end()};
}

class MemoryRunsOut : public ::testing::TestWithParam<memory_case> {};

TEST_P(MemoryRunsOut, AtAnyAllocationEndsWithStatus2AndThePlainReport) {
  if (sanitized_build) GTEST_SKIP() << "the sanitizers replace the allocator";
  const memory_case c = GetParam();
  model_directory model;
  write_two_cell_year(model);
  const fs::path cube = model.path() / "c.nc";
  std::vector<std::string> options;
  if (c.cube) options = {"--netcdf", cube.string()};
  const std::string console = model.run(2000, 2000, 1, options).out;
  const std::string complete_cube = c.cube ? read_file(cube) : "";
  const fs::path mark = model.path() / "failed";
  const std::string report = "rangeasc: not enough memory for this input\nError termination.\n";
  int failures = 0;
  const std::vector<long> numbers = allocation_numbers_to_try(model, options);
  ASSERT_GT(numbers.size(), 20u);
  for (const long n : numbers) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    child_limits limits{.environment = {{"LD_PRELOAD", FAIL_NEW_LIBRARY},
                                        {"RANGEASC_FAIL_NEW_AT", std::to_string(n)},
                                        {"RANGEASC_FAIL_NEW_MARK", mark.string()}}};
    if (c.for_good) limits.environment.push_back({"RANGEASC_FAIL_NEW_ONWARD", "1"});
    for (int month = 1; month <= 12; ++month) fs::remove(model.grid_path(2000, month));
    fs::remove(cube);
    fs::remove(mark);
    const auto result = model.run_limited(2000, 2000, 1, limits, options);
    // The run made fewer than n allocations this time (the threads' calls
    // interleave differently from run to run).
    if (result.status == 0 && !fs::exists(mark)) continue;
    if (result.status == 0) {
      // A failure the run survived: the library's loader on its thread
      // gives up, and the run's own thread loads it again. All is written.
      EXPECT_FALSE(c.for_good);
      EXPECT_EQ(result.out, console);
      for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(model.grid(2000, month), two_cell_year_grids()[month - 1]) << month;
      }
      if (c.cube) {
        EXPECT_TRUE(read_file(cube) == complete_cube);
      }
      continue;
    }
    ++failures;
    ASSERT_EQ(result.status, 2) << "signal " << result.signal << "\n" << result.err;
    ASSERT_EQ(result.err, report);
    EXPECT_TRUE(console.starts_with(result.out)) << result.out;
    for (int month = 1; month <= 12; ++month) {
      const std::string grid = model.grid(2000, month);
      if (grid != "<missing>") {
        EXPECT_TRUE(two_cell_year_grids()[month - 1].starts_with(grid)) << month;
      }
    }
    // The complete cube or none (memory may run out once it is in place),
    // and no temporary left beside it.
    if (fs::exists(cube)) {
      EXPECT_TRUE(read_file(cube) == complete_cube);
    }
    for (const auto& entry : fs::directory_iterator(model.path())) {
      EXPECT_FALSE(entry.path().string().ends_with(".partial")) << entry.path();
    }
  }
  EXPECT_GT(failures, 10);
}

INSTANTIATE_TEST_SUITE_P(Modes, MemoryRunsOut,
                         ::testing::Values(memory_case{false, false}, memory_case{true, false},
                                           memory_case{false, true}, memory_case{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.for_good ? "ForGood" : "Once") +
                                  (info.param.cube ? "WithTheCube" : "");
                         });

// Cell tables of endless bytes: a crash-damaged file of NUL bytes, a NaN tag
// that never closes. Each is refused within a few bytes, not gathered; the
// address space limit turns gathering into a failure of its own.
struct endless_table_case {
  const char* name;
  const char* start;  // the bytes before 1 GB of NULs
  const char* failure;
};
void PrintTo(const endless_table_case& c, std::ostream* out) { *out << c.name; }

class EndlessCellTable : public ::testing::TestWithParam<endless_table_case> {};

TEST_P(EndlessCellTable, IsRefusedWithoutGatheringIt) {
  const auto& c = GetParam();
  model_directory model;
  write_two_cell_year(model);
  model.cell_table(c.start);
  fs::resize_file(model.cell_table_file(), std::uintmax_t{1} << 30);
  constexpr std::uint64_t address_space_limit = sanitized_build ? 0 : std::uint64_t{768} << 20;
  const auto result = model.run_limited(2000, 2000, 1, {.address_space = address_space_limit});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.err.starts_with("rangeasc: " + shown_path(model.cell_table_path()) + ": " +
                                     c.failure + "\n"))
      << result.err;
  EXPECT_FALSE(fs::exists(model.grid_path(2000, 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndlessCellTable,
    ::testing::Values(
        endless_table_case{"NulBytesOnly", "", "bad integer in field 1 of the read"},
        endless_table_case{"NulBytesInAnIntegerField", "2 4 2 10.0 20.0 12.0 21.0 0.5 2000 2000\n1",
                           "bad integer in field 1 of the read"},
        endless_table_case{"NulBytesInARealField", "2 4 2 1",
                           "bad real number in field 4 of the read"},
        endless_table_case{"NanTagThatNeverCloses", "2 4 2 NaN(",
                           "value longer than 1024 characters in field 4 of the read"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
