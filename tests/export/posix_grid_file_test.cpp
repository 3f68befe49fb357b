// The grid file's POSIX behaviour: a write beyond the file size limit and a
// named pipe in place of a grid. The Windows build leaves this file out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "export/grid_file.h"
#include "support/console_capture.h"
#include "support/files.h"

namespace {

using testing_support::capture_console;
using testing_support::read_file;
using testing_support::temp_dir;

TEST(GridFile, FailedWriteEndsTheRunNamingTheFile) {
  temp_dir dir;
  const std::string name = dir.path().string() + "\\grid.asc";
  // A file size limit of 4 bytes, with SIGXFSZ ignored as the program does.
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto saved_action = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto result = capture_console([&] {
    grid_file grid;
    ASSERT_EQ(grid.open(name, {}), grid_file::opening::opened);
    textio::begin_record(grid);
    textio::put_text(grid, "line");
    textio::end_record(grid);
    grid.finish();
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_action);
  ASSERT_TRUE(result.failure.has_value());
  EXPECT_EQ(result.failure->file, name);
  EXPECT_EQ(result.failure->failure, "File too large");
  EXPECT_EQ(read_file(dir.path() / "grid.asc"), " lin");
}

TEST(GridFile, RefusesANamedPipe) {
  temp_dir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.asc").c_str(), 0600), 0);
  grid_file grid;
  EXPECT_EQ(grid.open((dir.path() / "pipe.asc").string(), {}), grid_file::opening::refused);
  EXPECT_EQ(grid.error(), "not a regular file");
}

}  // namespace
