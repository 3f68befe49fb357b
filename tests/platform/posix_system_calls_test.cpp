// The platform layer's system calls go through one table, which a test
// changes to make the n-th call fail in this process; the Windows build
// leaves this file out.
#include "platform/posix_system_calls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "run/export_loop.h"
#include "support/console_capture.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/model_directory.h"

namespace {

using platform::posix::system_call_table;
using platform::posix::system_calls;
using testing_support::read_file;
using testing_support::temp_dir;

// Replaces entries of the table while it lives, and puts them back.
class replaced_calls {
 public:
  replaced_calls() : saved_(system_calls()) {}
  ~replaced_calls() { system_calls() = saved_; }
  replaced_calls(const replaced_calls&) = delete;
  replaced_calls& operator=(const replaced_calls&) = delete;
  system_call_table& table() { return system_calls(); }

 private:
  system_call_table saved_;
};

// The write that fails, counted from 1, and how many have been asked.
int failing_write = 0;
int writes = 0;

ssize_t write_failing_at_n(int handle, const void* data, size_t size) {
  if (++writes == failing_write) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(handle, data, size);
}

TEST(PosixSystemCalls, TheNthWriteFailsWithTheHostsReason) {
  temp_dir dir;
  replaced_calls calls;
  calls.table().write = write_failing_at_n;
  writes = 0;
  failing_write = 2;
  platform::output_file file;
  ASSERT_TRUE(file.open((dir.path() / "f").string()));
  EXPECT_TRUE(file.write("first", 5));
  EXPECT_FALSE(file.write("second", 6));
  EXPECT_EQ(file.error(), std::strerror(ENOSPC));
  EXPECT_TRUE(file.write("third", 5));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(read_file(dir.path() / "f"), "firstthird");
}

int rename_across_devices(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

TEST(PosixSystemCalls, AFailedRenameLeavesTheTemporaryAndTheTarget) {
  temp_dir dir;
  const std::filesystem::path target = dir.path() / "cube.nc";
  testing_support::write_file(target, "older");
  platform::temporary_file temporary;
  ASSERT_TRUE(temporary.create(target.string()));
  ASSERT_TRUE(temporary.write("newer", 5));
  {
    replaced_calls calls;
    calls.table().rename = rename_across_devices;
    EXPECT_FALSE(temporary.rename_onto_target());
    EXPECT_EQ(temporary.error(), std::strerror(EXDEV));
  }
  EXPECT_EQ(read_file(target), "older");
  EXPECT_TRUE(std::filesystem::exists(temporary.path()));
  EXPECT_TRUE(temporary.rename_onto_target());
  EXPECT_EQ(read_file(target), "newer");
}

// A whole run in this process whose n-th write fails: the grids before it
// are whole, the run ends with status 2, and the grid being written keeps
// the lines written before the failure.
TEST(PosixSystemCalls, ARunWhoseFourthWriteFailsKeepsItsFirstGrid) {
  testing_support::model_directory model;
  model.cell_table(testing_support::worked_example_table);
  model.model_output(2, 2000, 1, 1, testing_support::worked_example_values);
  replaced_calls calls;
  calls.table().write = write_failing_at_n;
  writes = 0;
  // Each grid takes two writes: its first header line, then the rest.
  failing_write = 4;
  int status = -1;
  const testing_support::captured_run run = testing_support::capture_console(
      [&] { status = run_rangeasc(model.arguments(2000, 2000, 1)); });
  EXPECT_EQ(status, 2);
  EXPECT_EQ(writes, 4);
  EXPECT_EQ(model.grid(2000, 1), testing_support::worked_example_grid);
  EXPECT_TRUE(testing_support::worked_example_grid.starts_with(model.grid(2000, 2)));
  EXPECT_LT(model.grid(2000, 2).size(), testing_support::worked_example_grid.size());
  EXPECT_FALSE(std::filesystem::exists(model.grid_path(2000, 3)));
}

}  // namespace
