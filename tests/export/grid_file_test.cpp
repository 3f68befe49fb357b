/*
 * Checks what a grid file leaves on disk after a cut, after destruction without a finish, and
 * after a refused open. Lines pass through the textio record functions into the grid_file, which
 * can hold them back. Reading the path between steps shows when they arrive.
 */
#include "export/grid_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "textio/text_record.h"

namespace {

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

TEST(GridFile, CutLeavesExactlyTheNewContent) {
  temp_dir dir;
  const auto path = dir.path() / "grid.asc";
  write_file(path, std::string(100, 'x'));
  grid_file grid;
  ASSERT_EQ(grid.open(path.string(), {}), grid_file::opening::opened);
  textio::begin_record(grid);
  textio::put_text(grid, "first");
  textio::end_record(grid);
  // The pending line of 8 bytes reaches the file and the rest of the 100 old bytes goes, while the
  // file stays open for more lines.
  grid.cut_after_written();
  EXPECT_EQ(read_file(path), " first\r\n");
  textio::begin_record(grid);
  textio::put_text(grid, "second");
  textio::end_record(grid);
  grid.finish();
  EXPECT_EQ(read_file(path), " first\r\n second\r\n");
}

TEST(GridFile, AbandonedFileKeepsItsPendingLines) {
  temp_dir dir;
  const auto path = dir.path() / "grid.asc";
  {
    grid_file grid;
    ASSERT_EQ(grid.open(path.string(), {}), grid_file::opening::opened);
    textio::begin_record(grid);
    textio::put_text(grid, "header");
    textio::end_record(grid);
    EXPECT_EQ(read_file(path), "");
  }
  // Leaving the scope without finish still writes the line that was pending.
  EXPECT_EQ(read_file(path), " header\r\n");
}

// Refused, the open writes nothing: the file keeps every byte it held.
TEST(GridFile, RefusesAnInputFile) {
  temp_dir dir;
  const auto input = dir.path() / "input.bin";
  write_file(input, "model output");
  // A hard link gives the same file a second name, so comparing path strings would not find the
  // match.
  std::filesystem::create_hard_link(input, dir.path() / "grid.asc");
  grid_file grid;
  EXPECT_EQ(grid.open((dir.path() / "grid.asc").string(), {"missing", input.string()}),
            grid_file::opening::an_input_file);
  EXPECT_EQ(grid.error(), "the file is one of the run's input files");
  EXPECT_EQ(read_file(input), "model output");
}

}  // namespace
