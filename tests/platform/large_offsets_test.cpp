// Offsets and lengths beyond 4 GiB, on a sparse file: reads, the length and
// the cut all count in 64 bits on every host.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "support/files.h"

namespace {

TEST(PlatformLargeFiles, OffsetsBeyondFourGibibytes) {
  testing_support::temp_dir dir;
  const std::string path = dir.prefix() + "large.bin";
  constexpr std::uint64_t four_gib = std::uint64_t{1} << 32;
  platform::output_file out;
  ASSERT_TRUE(out.open(path)) << out.error();
  ASSERT_TRUE(out.write("abcd", 4));
  // Cutting to a greater length extends the file with zeros.
  ASSERT_TRUE(out.cut(four_gib + 6)) << out.error();
  ASSERT_TRUE(out.close());

  platform::input_file in;
  ASSERT_TRUE(in.open(path)) << in.error();
  EXPECT_EQ(in.length(), four_gib + 6);
  // A 32-bit offset would wrap around to the "abcd" at the start.
  char bytes[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(in.read_at(four_gib, bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), std::string(4, '\0'));
  EXPECT_EQ(in.read_at(four_gib + 4, bytes, 4), 2);
  EXPECT_EQ(in.read_at(four_gib + 6, bytes, 4), 0);
  EXPECT_EQ(in.read_at(0, bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), "abcd");
  in.close();

  ASSERT_TRUE(out.open(path));
  ASSERT_TRUE(out.cut(4));
  ASSERT_TRUE(out.close());
  ASSERT_TRUE(in.open(path));
  EXPECT_EQ(in.length(), 4u);
}

}  // namespace
