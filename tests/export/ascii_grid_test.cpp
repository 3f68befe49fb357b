/*
 * Checks how grid files are named and which output windows are refused for their size. Names are
 * compared as whole strings, one block position at a time. The size check runs under
 * capture_console, because a refusal ends in a stop whose status and message have to be caught in
 * this process.
 */
#include "export/ascii_grid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace {

using testing_support::capture_console;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

// The year is padded with blanks to four characters, so 999 gives " 999" and -12 gives " -12",
// while the layer takes as many digits as it needs.
TEST(GridFileName, JoinsRootYearMonthAndLayer) {
  const struct {
    const char* root;
    std::int32_t year, layer;
    const char* month;
    const char* name;
  } cases[] = {
      {"D:\\exp\\grid", 2000, 1, "01", "D:\\exp\\grid_2000_01_1.asc"},
      {"D:\\exp\\grid", 999, 2, "03", "D:\\exp\\grid_ 999_03_2.asc"},
      {"D:\\exp\\grid", -12, 2, "03", "D:\\exp\\grid_ -12_03_2.asc"},
      {"D:\\exp\\", 2000, 1, "01", "D:\\exp\\_2000_01_1.asc"},
      {"out", 2000, 9, "12", "out_2000_12_9.asc"},
      {"out", 2000, 10, "12", "out_2000_12_10.asc"},
      {"out", 2000, 99, "12", "out_2000_12_99.asc"},
  };
  for (const auto& c : cases) {
    run_settings settings;
    settings.out_path_root = c.root;
    block_position at;
    at.year = c.year;
    at.month_string = c.month;
    at.layer = c.layer;
    EXPECT_EQ(grid_file_name(settings, at), c.name);
  }
}

TEST(AsciiGrid, WindowBeyondEveryFileStopsTheRun) {
  // 128000000 squared is about 1.6e16 positions, beyond 1 PiB (about 1.1e15 bytes) even at one
  // byte each.
  grid_window window = {-64000000, -64000000, 128000000, 128000000};
  const auto result = capture_console([&] { refuse_window_beyond_files(window); });
  EXPECT_EQ(result.stop_status, 1);
  EXPECT_EQ(result.out,
            " The output window of 128000000 columns by 128000000 rows is too large: each grid "
            "file would exceed 1 PiB.\r\n");
  // The largest window of a global 1/120-degree grid is written.
  window = {-21600, -10800, 43200, 21600};
  EXPECT_FALSE(capture_console([&] { refuse_window_beyond_files(window); }).stop_status);
}

}  // namespace
