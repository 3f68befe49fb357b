// The progress line's text: grids done of all, percent, bytes written, time
// spent and time left, and the closing line.
#include "run/progress_line.h"

#include <gtest/gtest.h>

namespace {

// The time left is the time spent times the blocks still to do, divided by those done: 3 of 48
// after 1 s gives 1 * 45 / 3 = 15 s, and 12 of 48 after 75.4 s gives 226.2 s, shown as 3:46.
// Percentages are cut, not rounded up.
TEST(ProgressLine, ItsTextSaysDoneOfAllPercentBytesAndTime) {
  using std::chrono::milliseconds;
  const struct {
    std::int64_t done, blocks;
    const char* unit;
    std::uint64_t bytes;
    // 999 ms still gives "estimating" and 1000 ms gives a time, so the rate starts at one full
    // second.
    milliseconds elapsed;
    bool closing;
    const char* text;
  } cases[] = {
      {0, 48, "grids", 0, milliseconds{0}, false,
       "rangeasc: 0 of 48 grids (0%), 0:00 elapsed, estimating"},
      // A block done, but too soon for a rate: not "0:00 left".
      {3, 48, "grids", 0, milliseconds{999}, false,
       "rangeasc: 3 of 48 grids (6%), 0:00 elapsed, estimating"},
      {3, 48, "slices", 0, milliseconds{1000}, false,
       "rangeasc: 3 of 48 slices (6%), 0:01 elapsed, 0:15 left"},
      {12, 48, "grids", 58'800'000, milliseconds{75'400}, false,
       "rangeasc: 12 of 48 grids (25%), 58.8 MB written, 1:15 elapsed, 3:46 left"},
      {1, 3, "GeoTIFFs", 999, milliseconds{3'600'000}, false,
       "rangeasc: 1 of 3 GeoTIFFs (33%), 999 bytes written, 1:00:00 elapsed, 2:00:00 left"},
      {48, 48, "grids", 4'612'345'678, milliseconds{62'900}, true,
       "rangeasc: 48 of 48 grids (100%), 4.61 GB written in 1:02"},
      {7, 7, "grids", 0, milliseconds{5'000}, true, "rangeasc: 7 of 7 grids (100%) in 0:05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_text(c.done, c.blocks, c.unit, c.bytes, c.elapsed, c.closing), c.text);
  }
  EXPECT_EQ(progress_bytes(999), "999 bytes");
  EXPECT_EQ(progress_bytes(1000), "1.00 kB");
  EXPECT_EQ(progress_bytes(999'499), "999 kB");
  // 999.5 kB would round to 1000 kB in three digits, so the next unit takes over here, one byte
  // after the case above.
  EXPECT_EQ(progress_bytes(999'500), "1.00 MB");
  EXPECT_EQ(progress_duration(59), "0:59");
}

TEST(ProgressLine, IsCutToLeaveTheTerminalsLastColumnFree) {
  // A width of 10 leaves 9 columns, exactly the length of "rangeasc:"; the next case shows that a
  // text of that length is not cut.
  EXPECT_EQ(fitted_to("rangeasc: 1 of 3", 10), "rangeasc:");
  EXPECT_EQ(fitted_to("rangeasc:", 10), "rangeasc:");
  EXPECT_EQ(fitted_to("rangeasc: 1 of 3", std::nullopt), "rangeasc: 1 of 3");
  EXPECT_EQ(fitted_to("rangeasc: 1 of 3", 1), "rangeasc: 1 of 3");  // no room to cut to
}

}  // namespace
