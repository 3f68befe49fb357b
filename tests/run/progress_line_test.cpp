// The progress line's text: grids done of all, percent, bytes written, time
// spent and time left, and the closing line.
#include "run/progress_line.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressLine, ItsTextSaysDoneOfAllPercentBytesAndTime) {
  const struct {
    std::int64_t done, grids;
    std::uint64_t bytes;
    std::int64_t elapsed;
    bool closing;
    const char* text;
  } cases[] = {
      {0, 48, 0, 0, false, "rangeasc: 0 of 48 grids (0%), 0:00 elapsed"},
      {12, 48, 58'800'000, 75, false,
       "rangeasc: 12 of 48 grids (25%), 58.8 MB written, 1:15 elapsed, 3:45 left"},
      {1, 3, 999, 3600, false,
       "rangeasc: 1 of 3 grids (33%), 999 bytes written, 1:00:00 elapsed, "
       "2:00:00 left"},
      {48, 48, 4'612'345'678, 62, true, "rangeasc: 48 of 48 grids (100%), 4.61 GB written in 1:02"},
      {7, 7, 0, 5, true, "rangeasc: 7 of 7 grids (100%) in 0:05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_text(c.done, c.grids, c.bytes, c.elapsed, c.closing), c.text);
  }
  EXPECT_EQ(progress_bytes(999), "999 bytes");
  EXPECT_EQ(progress_bytes(1000), "1.00 kB");
  EXPECT_EQ(progress_bytes(999'499), "999 kB");
  EXPECT_EQ(progress_bytes(999'500), "1.00 MB");
  EXPECT_EQ(progress_duration(59), "0:59");
}

}  // namespace
