// Whole-program tests of the files a run cannot open or create: something
// missing, a folder, a named pipe or a device where a regular file should be,
// at the name of each input and output. Each run stops at once (a pipe that
// was waited on would never end: the watchdog turns that into a failure),
// with its console lines and one error-stream line, and leaves everything
// else as an undisturbed run would have left it at that point.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/model_directory.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

using testing_support::first_difference;
using testing_support::model_directory;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::shown_path;
using testing_support::summary_lines;
using testing_support::two_cell_year;
using testing_support::two_cell_year_grids;
using testing_support::uncreated_grid_line;
using testing_support::unopened_model_output_lines;
using testing_support::wgs84_prj;
using testing_support::worked_example_header;
using testing_support::worked_example_table;
using testing_support::write_file;

enum class place { cell_table, model_output, grid, prj, prj_input, cube, summary };
// What stands at the name. A missing output is one whose folder is missing.
// A device is reached through a link, as no device node can be made here:
// /dev/zero (endless) for an input, /dev/full for an output.
enum class thing { missing, directory, pipe, device };

struct open_case {
  const char* name;
  place where;
  thing what;
  std::string reason;        // the host's reason, ending the error-stream line
  std::string console_note;  // a line the console adds after the stop, if any
};
void PrintTo(const open_case& c, std::ostream* out) { *out << c.name; }

bool is_input(place where) {
  return where == place::cell_table || where == place::model_output || where == place::prj_input;
}

// Everything under folder, by relative name: a file's bytes, or what else
// stands there.
std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::file_status status = entry.symlink_status();
    const std::string name = entry.path().lexically_relative(folder).generic_string();
    if (fs::is_symlink(status)) {
      found[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_fifo(status)) {
      found[name] = "named pipe";
    } else if (fs::is_directory(status)) {
      found[name] = "folder";
    } else {
      found[name] = read_file(entry.path());
    }
  }
  return found;
}

class OpenOrCreate : public ::testing::TestWithParam<open_case> {};

TEST_P(OpenOrCreate, StopsAtOnceAndLeavesTheRest) {
  const open_case& c = GetParam();
  model_directory model;
  model.cell_table(worked_example_table);
  model.model_output(two_cell_year());
  model.output_to(model.path() / "out");
  write_file(model.path() / "my.prj", wgs84_prj());
  const std::string missing_folder = (model.path() / "nowhere").string();
  std::map<std::string, std::string> left = {{"Rng_Data.vkd", worked_example_table},
                                             {"out.bin", two_cell_year()},
                                             {"my.prj", wgs84_prj()},
                                             {"out", "folder"}};

  // The grid or .prj that stops the run is the second month's, or the
  // first when the folder is missing. A root of "nowhere\grid" names the
  // folder as a user would; the console shows the root as given.
  const int month = c.what == thing::missing ? 1 : 2;
  if (c.what == thing::missing && (c.where == place::grid || c.where == place::prj)) {
    model.output_to(model.path(), "nowhere\\grid");
  }
  std::vector<std::string> options;
  std::string file;  // the stop's file, as the system builds its name
  switch (c.where) {
    case place::cell_table:
      file = model.cell_table_path();
      break;
    case place::model_output:
      file = model.model_output_path();
      break;
    case place::grid:
      file = model.system_grid_path(2000, month);
      break;
    case place::prj:
      options = {"--prj", (model.path() / "my.prj").string()};
      file = model.system_grid_path(2000, month);
      // Without its folder the grid is refused first: a grid and its .prj
      // share the folder.
      if (c.what != thing::missing) file.replace(file.size() - 4, 4, ".prj");
      break;
    case place::prj_input:
      file = (model.path() / "in.prj").string();
      options = {"--prj", file};
      break;
    case place::cube:
    case place::summary: {
      const std::string name = c.where == place::cube ? "cube.nc" : "summary.txt";
      file = c.what == thing::missing ? missing_folder + "/" + name
                                      : (model.path() / "out" / name).string();
      options = {c.where == place::cube ? "--netcdf" : "--summary", file};
      break;
    }
  }
  const fs::path at = fs::path(shown_path(file)).lexically_normal();
  const std::string at_name = at.lexically_relative(model.path()).generic_string();
  switch (c.what) {
    case thing::missing:
      fs::remove(at);
      left.erase(at_name);
      break;
    case thing::directory:
      fs::remove(at);
      fs::create_directory(at);
      left[at_name] = "folder";
      break;
    case thing::pipe:
      fs::remove(at);
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
      left[at_name] = "named pipe";
      break;
    case thing::device: {
      const std::string device = is_input(c.where) ? "/dev/zero" : "/dev/full";
      if (!fs::exists(device)) GTEST_SKIP() << "no " << device;
      fs::remove(at);
      fs::create_symlink(device, at);
      left[at_name] = "link to " + device;
      break;
    }
  }

  const auto result = model.run_limited(2000, 2000, 1, {.watchdog_seconds = 60}, options);

  EXPECT_EQ(result.status, 1) << "signal " << result.signal << "\n" << result.err;
  const std::string action = is_input(c.where) ? "open " : "create ";
  const std::string what = c.where == place::prj_input ? "the --prj file " : "";
  // A missing output folder gets a line that says to create it.
  const std::string hint = c.what == thing::missing && !is_input(c.where)
                               ? "rangeasc: the folder " + missing_folder +
                                     " does not exist; create it first, then run again\n"
                               : "";
  EXPECT_EQ(result.err,
            "rangeasc: cannot " + action + what + shown_path(file) + ": " + c.reason + "\n" + hint);

  const std::string summary =
      summary_lines(model.model_output_path(), model.output_root(), 2000, 2000, 1);
  std::string console;
  switch (c.where) {
    case place::cell_table:
      console = summary + " The Rng_Data.vkd file cannot be opened.\r\n";
      break;
    case place::model_output:
      console = summary + progress_line(1, 1, 2000) +
                unopened_model_output_lines(file + std::string(25, ' '));
      left["out/grid_2000_01_1.asc"] = worked_example_header;
      break;
    case place::grid:
    case place::prj:
      console = summary;
      for (int m = 1; m <= month; ++m) console += progress_line(1, m, 2000);
      console += uncreated_grid_line(file);
      for (int m = 1; m < month; ++m) {
        const std::string grid = "out/grid_" + testing_support::grid_pieces(2000, m, 1);
        left[grid + ".asc"] = two_cell_year_grids()[m - 1];
        if (c.where == place::prj) left[grid + ".prj"] = wgs84_prj();
      }
      if (c.where == place::prj && c.what != thing::missing) {
        left["out/grid_" + testing_support::grid_pieces(2000, month, 1) + ".asc"] =
            two_cell_year_grids()[month - 1];
      }
      break;
    case place::prj_input:
      break;
    case place::cube:
    case place::summary:
      console = summary + uncreated_grid_line(file);
      break;
  }
  if (!c.console_note.empty()) console += c.console_note + "\r\n";
  EXPECT_EQ(result.out, console);
  EXPECT_EQ(first_difference(left, listing(model.path())), "");
}

const std::string no_such = "No such file or directory";
const std::string is_a_directory = "Is a directory";
const std::string not_regular = "not a regular file";

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenOrCreate,
    ::testing::Values(
        open_case{"CellTableMissing", place::cell_table, thing::missing, no_such, ""},
        open_case{"CellTableFolder", place::cell_table, thing::directory, is_a_directory, ""},
        open_case{"CellTablePipe", place::cell_table, thing::pipe, not_regular, ""},
        open_case{"CellTableDevice", place::cell_table, thing::device, not_regular, ""},
        open_case{"ModelOutputMissing", place::model_output, thing::missing, no_such, ""},
        open_case{"ModelOutputFolder", place::model_output, thing::directory, is_a_directory, ""},
        open_case{"ModelOutputPipe", place::model_output, thing::pipe, not_regular, ""},
        open_case{"ModelOutputDevice", place::model_output, thing::device, not_regular, ""},
        open_case{"GridFolderMissing", place::grid, thing::missing, no_such, ""},
        open_case{"GridFolder", place::grid, thing::directory, is_a_directory, ""},
        open_case{"GridPipe", place::grid, thing::pipe, not_regular, ""},
        open_case{"GridDevice", place::grid, thing::device, not_regular, ""},
        // The .prj's folder is its grid's: the grid is refused first.
        open_case{"PrjFolderMissing", place::prj, thing::missing, no_such, ""},
        open_case{"PrjFolder", place::prj, thing::directory, is_a_directory, ""},
        open_case{"PrjPipe", place::prj, thing::pipe, not_regular, ""},
        open_case{"PrjDevice", place::prj, thing::device, not_regular, ""},
        // The file --prj names is read with the options, before the summary.
        open_case{"PrjInputMissing", place::prj_input, thing::missing, no_such, ""},
        open_case{"PrjInputFolder", place::prj_input, thing::directory, is_a_directory, ""},
        open_case{"PrjInputPipe", place::prj_input, thing::pipe, not_regular, ""},
        open_case{"PrjInputDevice", place::prj_input, thing::device, not_regular, ""},
        // The cube and the summary are claimed before the first grid. A
        // device at their names is a link here, and a link is refused as
        // such: the name should be the file's own.
        open_case{"CubeFolderMissing", place::cube, thing::missing, no_such, ""},
        open_case{"CubeFolder", place::cube, thing::directory, not_regular, ""},
        open_case{"CubePipe", place::cube, thing::pipe, not_regular, ""},
        open_case{"CubeDevice", place::cube, thing::device,
                  "the file is a symbolic link (name the file it leads to)",
                  " The file is a symbolic link."},
        open_case{"SummaryFolderMissing", place::summary, thing::missing, no_such, ""},
        open_case{"SummaryFolder", place::summary, thing::directory, not_regular, ""},
        open_case{"SummaryPipe", place::summary, thing::pipe, not_regular, ""},
        open_case{"SummaryDevice", place::summary, thing::device,
                  "the file is a symbolic link (name the file it leads to)",
                  " The file is a symbolic link."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
