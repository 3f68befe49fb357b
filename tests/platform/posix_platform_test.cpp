// The platform layer's POSIX behaviour; the Windows build leaves this file out.
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/platform.h"

namespace {

TEST(PosixPlatform, BackslashesBecomeSlashes) {
  EXPECT_EQ(platform::host_path("D:\\model\\Rng_Data.vkd"), "D:/model/Rng_Data.vkd");
  EXPECT_EQ(platform::host_path("out\\grid"), "out/grid");
}

TEST(PosixPlatform, SamePathNameIsLetterForLetter) {
  EXPECT_TRUE(platform::same_path_name("out\\grid_2000_01_1.asc", "out/grid_2000_01_1.asc"));
  EXPECT_FALSE(platform::same_path_name("out/grid_2000_01_1.asc", "out/GRID_2000_01_1.asc"));
  EXPECT_FALSE(platform::same_path_name("out/grid", "out/grid_"));
}

TEST(PosixPlatform, ArgumentsAreArgvAfterTheProgramName) {
  char program[] = "rangeasc";
  char first[] = "D:\\model";
  char second[] = "\xe8\x8d\x89\xe5\x9c\xb0";  // a UTF-8 name, passed as it is
  char* argv[] = {program, first, second, nullptr};
  EXPECT_EQ(platform::command_line_arguments(3, argv),
            (std::vector<std::string>{"D:\\model", "\xe8\x8d\x89\xe5\x9c\xb0"}));
  EXPECT_TRUE(platform::command_line_arguments(1, argv).empty());
}

// A batch scheduler or taskset that gives the run one core must keep it to
// one busy thread, however many cores the machine has.
TEST(PosixPlatform, UsableCoresAreThoseTheProcessMayRunOn) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(platform::usable_cores(), static_cast<unsigned>(CPU_COUNT(&before)));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned usable = platform::usable_cores();
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(usable, 1u);
}

}  // namespace
