// Whole-program tests of the cube's file: written under an unguessable name
// of the run's own and renamed onto FILE only when complete, so no empty or
// partial FILE is ever seen, links planted by another user reach nothing, a
// killed run's temporary is removed by the next, and every refusal comes
// before the first grid with the host's reason.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/fixtures.h"
#include "support/model_directory.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::child_limits;
using testing_support::model_directory;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::running_program;
using testing_support::sanitized_build;
using testing_support::two_cell_year;
using testing_support::worked_example_table;
using testing_support::write_file;

// What a directory holds: each name with its content (a link as "-> target").
std::map<std::string, std::string> contents(const fs::path& directory) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      found[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      found[name] = read_file(entry.path());
    } else {
      found[name] = "(directory)";
    }
  }
  return found;
}

// The worked two-cell year, one layer; grids and cube go to out/.
class cube_year : public model_directory {
 public:
  cube_year() {
    cell_table(worked_example_table);
    model_output(two_cell_year());
    output_to(out());
  }
  fs::path out() const { return path() / "out"; }
  std::string cube() const { return (out() / "cube.nc").string(); }
  program_result run_cube(const std::string& file, std::vector<std::string> options = {},
                          const child_limits& limits = {}) const {
    options.insert(options.begin(), {"--netcdf", file});
    return run_limited(2000, 2000, 1, limits, options);
  }
};

// A grid of 8192 by 4096 positions with two cells, which takes seconds to
// put into a cube.
class slow_cube : public model_directory {
 public:
  slow_cube() {
    cell_table("2 8192 4096 0 0 8192 4096 1 2000 2000\n1 1 1 1 1\n2 1 8192 4096 1\n");
    model_output(2, 2000, 1, 1, [](int, int, int) { return std::vector<float>{1, 2}; });
    output_to(out());
  }
  fs::path out() const { return path() / "out"; }
  std::string cube() const { return (out() / "cube.nc").string(); }
  running_program start_cube(std::vector<std::string> options = {}) const {
    options.insert(options.begin(), {"--netcdf", cube()});
    return running_program(RANGEASC_EXE, arguments(2000, 2000, 1, options),
                           child_limits{.watchdog_seconds = 120});
  }
};

bool is_temporary_name(const std::string& name) {
  return name.starts_with(".cube.nc.rangeasc-") && name.ends_with(".partial");
}

// While the run writes, FILE does not exist (no reader finds an empty or
// partial cube); the run's temporary is hidden beside it.
TEST(CubeFile, AppearsOnlyWhenComplete) {
  slow_cube model;
  running_program run = model.start_cube({"--no-grids"});
  ASSERT_TRUE(run.wait_for_console("Exporting layer"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(model.cube())));
  const auto during = contents(model.out());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(is_temporary_name(during.begin()->first)) << during.begin()->first;
  const program_result result = run.finish();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(contents(model.out()).size(), 1u);
  EXPECT_TRUE(read_file(model.cube()).starts_with("\x89HDF\r\n\x1a\n"));
}

// A run killed at once leaves its temporary; the next run on the same FILE
// recognises it as abandoned (no run holds it) and removes it.
TEST(CubeFile, KilledRunsTemporaryIsRemovedByTheNextRun) {
  slow_cube model;
  {
    running_program run = model.start_cube({"--no-grids"});
    ASSERT_TRUE(run.wait_for_console("Exporting layer"));
    run.send_signal(SIGKILL);
    run.finish();
  }
  ASSERT_EQ(contents(model.out()).size(), 1u);
  const program_result next = model.run(2000, 2000, 1, {"--netcdf", model.cube(), "--no-grids"});
  ASSERT_EQ(next.status, 0) << next.err;
  const auto after = contents(model.out());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.begin()->first, "cube.nc");
}

// Two runs on one FILE: the second stops before its first grid, the first
// completes.
TEST(CubeFile, SecondRunOnTheSameFileStopsBeforeItsFirstGrid) {
  slow_cube model;
  running_program first = model.start_cube({"--no-grids"});
  ASSERT_TRUE(first.wait_for_console("Exporting layer"));
  const program_result second = model.run(2000, 2000, 1, {"--netcdf", model.cube(), "--no-grids"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out.find("Exporting layer"), std::string::npos) << second.out;
  EXPECT_TRUE(second.out.ends_with(" The file is being written by another run.\r\n")) << second.out;
  EXPECT_EQ(second.err, "rangeasc: cannot create " + model.cube() +
                            ": the file is being written by another run\n");
  ASSERT_EQ(first.finish().status, 0);
  EXPECT_EQ(contents(model.out()).size(), 1u);
}

// A cube-only run interrupted while it fills and writes the cube names the
// cube, not a grid it never writes.
TEST(CubeFile, InterruptedCubeOnlyRunNamesTheCube) {
  slow_cube model;
  write_file(model.cube(), "an older cube");
  running_program run = model.start_cube({"--no-grids"});
  ASSERT_TRUE(run.wait_for_console("Exporting layer"));
  run.send_signal(SIGTERM);
  const program_result result = run.finish();
  EXPECT_EQ(result.status, 143);
  EXPECT_EQ(result.err, "rangeasc: interrupted while writing " + model.cube() +
                            "; the cube was not written (an older file of that name is as it "
                            "was)\n");
  EXPECT_EQ(contents(model.out()),
            (std::map<std::string, std::string>{{"cube.nc", "an older cube"}}));
}

// An interrupt while the cube's thread works through a huge slice (a grid of
// 5000 by 4000 positions, 80 MB a slice, every memset that large held for
// ever) ends the run at once: the run's thread does not wait for the cube's
// where a signal cannot wake it, and the slice is never cleared in one call.
TEST(CubeFile, InterruptWithAHugeSliceEndsTheRunAtOnce) {
  if (testing_support::sanitized_build)
    GTEST_SKIP() << "the sanitizers' runtime must be the first library loaded";
  model_directory model;
  model.cell_table("2 5000 4000 0.0 0.0 5000.0 4000.0 1.0 2000 2099\n1 1 1 1 1\n2 1 4999 3999 1\n");
  model.model_output(2, 2000, 100, 1, [](int year, int month, int) {
    return std::vector<float>{static_cast<float>(year), static_cast<float>(month)};
  });
  const fs::path out = model.path() / "out";
  fs::create_directories(out);
  const std::string cube = (out / "cube.nc").string();
  // A run of 1200 slices lasts long past the signal.
  running_program run(RANGEASC_EXE,
                      model.arguments(2000, 2099, 1, {"--no-grids", "--netcdf", cube}),
                      child_limits{.environment = {{"LD_PRELOAD", HOLD_HUGE_MEMSET_LIBRARY}},
                                   .watchdog_seconds = 120});
  ASSERT_TRUE(run.wait_for_console("Exporting layer           1 of month           3"));
  run.send_signal(SIGTERM);
  const program_result result = run.finish();
  EXPECT_EQ(result.status, 143) << result.err;
  EXPECT_EQ(result.err, "rangeasc: interrupted while writing " + cube +
                            "; the cube was not written (an older file of that name is as it "
                            "was)\n");
  EXPECT_TRUE(fs::is_empty(out));
}

// Every refusal that the arguments and the files already there decide comes
// before the first grid, and leaves the output directory as it was: no empty
// FILE, no temporary, no grid.
struct refusal_case {
  const char* name;
  std::string file;               // --netcdf FILE, under out/
  std::vector<std::string> more;  // further options; "PRJ" is out/my.prj
  void (*setup)(const fs::path& out);
  std::string console;  // the last console line
  std::string error;    // the error stream after "rangeasc: "
};

void nothing(const fs::path&) {}

class CubeRefusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(CubeRefusal, ComesBeforeTheFirstGridAndLeavesTheDirectoryAsItWas) {
  const refusal_case& c = GetParam();
  cube_year model;
  fs::create_directories(model.out());
  write_file(model.out() / "my.prj", "GEOGCS[\"WGS 84\"]");
  c.setup(model.out());
  const auto before = contents(model.out());
  std::vector<std::string> options = c.more;
  for (std::string& option : options) {
    if (option == "PRJ") option = (model.out() / "my.prj").string();
  }
  const std::string file = (model.out() / c.file).string();
  const program_result result = model.run_cube(file, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out.find("Exporting layer"), std::string::npos) << result.out;
  if (!c.console.empty()) {
    EXPECT_TRUE(result.out.ends_with(c.console + "\r\n")) << result.out;
  }
  std::string error = c.error;
  if (const auto at = error.find("FILE"); at != std::string::npos) error.replace(at, 4, file);
  EXPECT_EQ(result.err, "rangeasc: " + error + "\n");
  EXPECT_EQ(contents(model.out()), before);
}

const std::string coordinates = "is the name of one of the cube's coordinates or maps";
// Refused whatever the grid, so that a name does not depend on it.
const std::string every_cube_name =
    "time, time_bnds, layer, lat, lon, lat_bnds, lon_bnds, x, y, x_bnds, y_bnds, crs, bnds, "
    "layer_name, zone, range_type, cell_number";

INSTANTIATE_TEST_SUITE_P(
    Cases, CubeRefusal,
    ::testing::Values(
        refusal_case{"VariableTime",
                     "cube.nc",
                     {"--netcdf-variable", "time"},
                     nothing,
                     "",
                     "--netcdf-variable: \"time\" " + coordinates + " (" + every_cube_name + ")"},
        refusal_case{
            "VariableLatBounds",
            "cube.nc",
            {"--netcdf-variable", "lat_bnds"},
            nothing,
            "",
            "--netcdf-variable: \"lat_bnds\" " + coordinates + " (" + every_cube_name + ")"},
        refusal_case{"VariableZone",
                     "cube.nc",
                     {"--netcdf-variable", "zone"},
                     nothing,
                     "",
                     "--netcdf-variable: \"zone\" " + coordinates + " (" + every_cube_name + ")"},
        refusal_case{"VariableNotUtf8",
                     "cube.nc",
                     {"--netcdf-variable", "a\xff"},
                     nothing,
                     "",
                     "--netcdf-variable: \"a\xff\" is not a name NetCDF can hold (a letter or _ "
                     "first, no / or control characters)"},
        refusal_case{"GridOfTheRun",
                     "grid_2000_03_1.asc",
                     {},
                     nothing,
                     " The file is one of the run's grid files.",
                     "cannot create FILE: the file is one of the run's grid files"},
        refusal_case{"PrjOfAGrid",
                     "grid_2000_12_1.prj",
                     {"--prj", "PRJ"},
                     nothing,
                     " The file is one of the run's grid files.",
                     "cannot create FILE: the file is one of the run's grid files"},
        refusal_case{"PrjInput",
                     "my.prj",
                     {"--prj", "PRJ"},
                     nothing,
                     " The file is one of the run's input files.",
                     "cannot create FILE: the file is one of the run's input files"},
        refusal_case{"DanglingLink",
                     "cube.nc",
                     {},
                     [](const fs::path& out) { fs::create_symlink("missing.nc", out / "cube.nc"); },
                     " The file is a symbolic link.",
                     "cannot create FILE: the file is a symbolic link (name the file it leads to)"},
        refusal_case{"LinkToAFile",
                     "cube.nc",
                     {},
                     [](const fs::path& out) { fs::create_symlink("my.prj", out / "cube.nc"); },
                     " The file is a symbolic link.",
                     "cannot create FILE: the file is a symbolic link (name the file it leads to)"},
        refusal_case{"TemporaryNameTooLong",
                     std::string(240, 'c'),
                     {},
                     nothing,
                     "",
                     "cannot create FILE: File name too long"}),
    [](const auto& info) { return std::string(info.param.name); });

// A FILE that reaches a file another output of the run writes, however it
// is spelled: another path to the same folder, a hard link to a grid an
// earlier run wrote, or the other output's own FILE. Refused before the
// first grid with the true reason, status 1, nothing written; --check
// foresees it.
struct same_file_case {
  const char* name;
  std::string file;               // --netcdf FILE under out/; "ABS" starts an absolute one
  std::vector<std::string> more;  // "PRJ": out/my.prj; "OUT/x": out/x
  void (*setup)(const fs::path& out);
  std::string reason;  // after "the file is "
};

class SameFile : public ::testing::TestWithParam<same_file_case> {};

TEST_P(SameFile, IsRefusedBeforeTheFirstGridAndForeseen) {
  const same_file_case& c = GetParam();
  cube_year model;
  fs::create_directories(model.out() / "sub");
  write_file(model.out() / "my.prj", "GEOGCS[\"WGS 84\"]");
  c.setup(model.out());
  const auto before = contents(model.out());
  std::vector<std::string> options = c.more;
  for (std::string& option : options) {
    if (option == "PRJ") option = (model.out() / "my.prj").string();
    if (option.starts_with("OUT/")) option = (model.out() / option.substr(4)).string();
  }
  const std::string file = (model.out() / c.file).string();
  const program_result result = model.run_cube(file, options);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out.find("Exporting layer"), std::string::npos) << result.out;
  std::string sentence = "The file is " + c.reason + ".";
  EXPECT_TRUE(result.out.ends_with(" " + sentence + "\r\n")) << result.out;
  EXPECT_EQ(result.err, "rangeasc: cannot create " + file + ": the file is " + c.reason + "\n");
  EXPECT_EQ(contents(model.out()), before);
  options.push_back("--check");
  const program_result check = model.run_cube(file, options);
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_NE(check.out.find(file + ": the file is " + c.reason), std::string::npos) << check.out;
}

void hard_link_to_an_earlier_grid(const fs::path& out) {
  write_file(out / "grid_2000_05_1.asc", "a grid of an earlier run");
  fs::create_hard_link(out / "grid_2000_05_1.asc", out / "cube.nc");
}

const std::string a_grid = "one of the run's grid files";

INSTANTIATE_TEST_SUITE_P(
    Cases, SameFile,
    ::testing::Values(
        same_file_case{"DotInThePath", "./grid_2000_03_1.asc", {}, nothing, a_grid},
        same_file_case{"DoubleSlash", ".//grid_2000_03_1.asc", {}, nothing, a_grid},
        same_file_case{"UpAndBack", "sub/../grid_2000_12_1.prj", {"--prj", "PRJ"}, nothing, a_grid},
        same_file_case{
            "HardLinkToAnEarlierGrid", "cube.nc", {}, hard_link_to_an_earlier_grid, a_grid},
        same_file_case{"TheSummarysFile",
                       "both.csv",
                       {"--summary", "OUT/both.csv"},
                       nothing,
                       "the run's summary"},
        same_file_case{"TheSummarysFileSpelledOtherwise",
                       "sub/../both.csv",
                       {"--summary", "OUT/./both.csv"},
                       nothing,
                       "the run's summary"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names the netCDF library would rewrite if it were handed them: a leading
// blank or tab, a drive letter, a URL scheme. The cube lands where the name
// says, relative to the working directory, and nowhere else.
class CubeName : public ::testing::TestWithParam<std::string> {};

TEST_P(CubeName, IsTakenAsItIs) {
  cube_year model;
  const fs::path work = model.path() / "work";
  const std::string name = GetParam();
  std::string host = name;
  for (char& c : host) c = c == '\\' ? '/' : c;
  fs::create_directories((work / host).parent_path());
  const program_result result =
      model.run_cube(name, {"--no-grids"}, child_limits{.working_directory = work.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(read_file(work / host).starts_with("\x89HDF\r\n\x1a\n"));
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(work)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

INSTANTIATE_TEST_SUITE_P(Names, CubeName,
                         ::testing::Values(" c.nc", "\tc.nc", "D:\\exp\\c.nc", "file:/c.nc",
                                           "out/ c.nc"));

// Runs that end before the cube is complete for a reason of the host leave
// nothing: no empty FILE, no temporary; the message says the host's reason.
struct early_end_case {
  const char* name;
  const char* table;  // the cell table; none: the worked example's
  child_limits limits;
  int status;
  std::string reason;  // a part of the error stream
};

class CubeEndingEarly : public ::testing::TestWithParam<early_end_case> {};

TEST_P(CubeEndingEarly, LeavesNothingAndSaysWhy) {
  const early_end_case& c = GetParam();
  if (c.limits.address_space != 0 && sanitized_build) {
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
  }
  // The sanitizers' runtime opens files of its own to check a dynamic type
  // (/proc/self/maps) and reports a false fault when it cannot.
  if (c.limits.open_files != 0 && sanitized_build) {
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
  }
  cube_year model;
  if (c.table != nullptr) model.cell_table(c.table);
  fs::create_directories(model.out());
  const program_result result = model.run_cube(model.cube(), {"--no-grids"}, c.limits);
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  EXPECT_TRUE(contents(model.out()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CubeEndingEarly,
    ::testing::Values(
        early_end_case{"TooManyOpenFiles", nullptr, child_limits{.open_files = 1}, 1,
                       "Too many open files"},
        early_end_case{"HeaderTooLargeForMemory",
                       "2 1000000 1000000 0 0 1000000 1000000 1 2000 2000\n1 1 1 1 1\n2 1 4 2 1\n",
                       child_limits{.address_space = std::uint64_t{2} << 30}, 2,
                       "not enough memory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The console lost is the one status 2 after which the run's outputs are
// complete: the cube takes FILE's place as the grids take theirs.
TEST(CubeFile, ConsoleThatCannotBeWrittenKeepsTheCompleteCube) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  cube_year model;
  fs::create_directories(model.out());
  write_file(model.cube(), "an older cube");
  const program_result result =
      model.run_cube(model.cube(), {}, child_limits{.console_device = "/dev/full"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "rangeasc: cannot write standard output: No space left on device\n");
  EXPECT_TRUE(read_file(model.cube()).starts_with("\x89HDF\r\n\x1a\n"));
  EXPECT_EQ(contents(model.out()).size(), 13u);  // and the twelve grids
}

// A user that is not root, made for the tests where root may make one.
std::optional<std::pair<uid_t, gid_t>> other_user() {
  if (::geteuid() != 0) return std::nullopt;
  constexpr const char* name = "rangeasc-test";
  if (::getpwnam(name) == nullptr && fs::exists("/usr/sbin/useradd")) {
    run_program("/usr/sbin/useradd",
                {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
  }
  const passwd* user = ::getpwnam(name);
  if (user == nullptr) return std::nullopt;
  return std::pair{user->pw_uid, user->pw_gid};
}

// Another user who may write into the output directory plants links named
// like temporaries of the cube and the summary, to a file that user cannot
// write and to the model output file. The run as root, which looks beside
// its files for temporaries that killed runs left, neither writes through
// the links nor takes them for its own: they are left as they are.
TEST(CubeFile, LinksPlantedByAnotherUserReachNothing) {
  const auto user = other_user();
  if (!user) GTEST_SKIP() << "needs root and a second user (useradd)";
  cube_year model;
  fs::create_directories(model.out());
  fs::permissions(model.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  fs::permissions(model.out(), fs::perms::all);  // shared, not sticky
  const fs::path victim = model.path() / "victim";
  write_file(victim, "a file the other user cannot write");
  const std::string input = read_file(model.model_output_file());
  const std::string summary = (model.out() / "summary.csv").string();
  // ".<name>.rangeasc-<16 hex digits>.partial", as the run names its own.
  std::vector<std::string> planted_links;
  for (const char* digits : {"0000000000000000", "0123456789abcdef", "fedcba9876543211"}) {
    for (const fs::path& file : {fs::path(model.cube()), fs::path(summary)}) {
      planted_links.push_back((file.parent_path() / ("." + file.filename().string() + ".rangeasc-" +
                                                     digits + ".partial"))
                                  .string());
    }
  }

  const pid_t planter = ::fork();
  ASSERT_GE(planter, 0);
  if (planter == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user->second) != 0 || ::setuid(user->first) != 0) {
      ::_exit(3);
    }
    for (const std::string& link : planted_links) {
      const fs::path target = link.back() % 2 == 0 ? victim : model.model_output_file();
      if (::symlink(target.c_str(), link.c_str()) != 0) ::_exit(4);
    }
    ::_exit(0);
  }
  int planted = 0;
  ASSERT_EQ(::waitpid(planter, &planted, 0), planter);
  ASSERT_TRUE(WIFEXITED(planted) && WEXITSTATUS(planted) == 0) << planted;

  const program_result result = model.run_cube(model.cube(), {"--summary", summary});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(victim), "a file the other user cannot write");
  EXPECT_FALSE(fs::is_symlink(summary));
  EXPECT_TRUE(read_file(summary).starts_with("year,month,layer,"));
  EXPECT_EQ(read_file(model.model_output_file()), input);
  EXPECT_FALSE(fs::is_symlink(model.cube()));
  EXPECT_TRUE(read_file(model.cube()).starts_with("\x89HDF\r\n\x1a\n"));
  for (const std::string& link : planted_links) EXPECT_TRUE(fs::is_symlink(link)) << link;
}

// A small file system, full before the run or filling while the cube is
// written: the message says the disk is full, and nothing of the cube is
// left there.
const char* const small_file_system_script =
    "mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 99\n"
    "head -c \"$3\" /dev/zero > \"$2/filler\" 2>/dev/null\n"
    "out=$2 copy=$4 exe=$5; shift 5\n"
    "\"$exe\" \"$@\"; status=$?\n"
    "cp -a \"$out\"/. \"$copy\"/\n"
    "exit $status\n";

struct full_disk_case {
  const char* name;
  const char* size;    // of the file system
  const char* filler;  // bytes taken before the run
  int status;
  std::string error;  // how the error stream begins, after the cube's path
};

class CubeOnAFullDisk : public ::testing::TestWithParam<full_disk_case> {};

TEST_P(CubeOnAFullDisk, SaysTheDiskIsFullAndLeavesNoCube) {
  const full_disk_case& c = GetParam();
  if (!testing_support::has_mount_namespaces()) GTEST_SKIP() << "no user and mount namespaces here";
  slow_cube model;
  const fs::path mount_point = model.path() / "small";
  const fs::path copy = model.path() / "copy";
  fs::create_directory(mount_point);
  fs::create_directory(copy);
  const std::string cube = (mount_point / "cube.nc").string();
  std::vector<std::string> arguments = {"-Urm",
                                        "/bin/sh",
                                        "-c",
                                        small_file_system_script,
                                        "sh",
                                        c.size,
                                        mount_point.string(),
                                        c.filler,
                                        copy.string(),
                                        RANGEASC_EXE};
  for (const auto& a : model.arguments(2000, 2000, 1, {"--netcdf", cube, "--no-grids"})) {
    arguments.push_back(a);
  }
  const program_result result = run_program("/usr/bin/unshare", arguments);
  if (result.status == 99) GTEST_SKIP() << "tmpfs cannot be mounted here";
  EXPECT_EQ(result.status, c.status) << result.err;
  std::string error = c.error;
  if (const auto at = error.find("CUBE"); at != std::string::npos) error.replace(at, 4, cube);
  EXPECT_TRUE(result.err.starts_with("rangeasc: " + error)) << result.err;
  const auto left = contents(copy);
  EXPECT_EQ(left.size(), 1u);
  EXPECT_EQ(left.count("filler"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CubeOnAFullDisk,
    ::testing::Values(full_disk_case{"AtTheStart", "64k", "65536", 1,
                                     "not enough free space: the NetCDF cube needs at least "},
                      full_disk_case{"WhileWriting", "352k", "0", 2,
                                     "CUBE: No space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

// Outputs that cannot fit where they go, as --check foresees them: the run
// stops before its first file and gives both figures; a full grid of a
// million by a million positions does not fill a small disk.
struct no_room_case {
  const char* name;
  std::vector<std::string> options;
  std::string error;  // how the error stream begins
};

class OutputsWithoutRoom : public ::testing::TestWithParam<no_room_case> {};

TEST_P(OutputsWithoutRoom, StopBeforeTheFirstFileWithBothFigures) {
  const no_room_case& c = GetParam();
  if (!testing_support::has_mount_namespaces()) GTEST_SKIP() << "no user and mount namespaces here";
  cube_year model;
  model.cell_table("2 1000000 1000000 0 0 1000000 1000000 1 2000 2000\n1 1 2 1 1\n2 1 4 2 1\n");
  const fs::path mount_point = model.path() / "small";
  const fs::path copy = model.path() / "copy";
  fs::create_directory(mount_point);
  fs::create_directory(copy);
  model.output_to(mount_point);
  std::vector<std::string> options = c.options;
  options.insert(options.begin(), {"--netcdf", (mount_point / "cube.nc").string()});
  std::vector<std::string> arguments = {"-Urm",
                                        "/bin/sh",
                                        "-c",
                                        small_file_system_script,
                                        "sh",
                                        "1m",
                                        mount_point.string(),
                                        "0",
                                        copy.string(),
                                        RANGEASC_EXE};
  for (const auto& a : model.arguments(2000, 2000, 1, options)) arguments.push_back(a);
  const program_result result = run_program("/usr/bin/unshare", arguments);
  if (result.status == 99) GTEST_SKIP() << "tmpfs cannot be mounted here";
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("rangeasc: not enough free space: " + c.error)) << result.err;
  EXPECT_NE(result.err.find(" bytes are free where "), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("Exporting layer"), std::string::npos) << result.out;
  const auto left = contents(copy);
  EXPECT_EQ(left.size(), 1u);  // the filler of no bytes
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputsWithoutRoom,
    ::testing::Values(no_room_case{"FullGrids", {"--full-grid"}, "the grids need "},
                      no_room_case{"Cube", {"--no-grids"}, "the NetCDF cube needs at least "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
