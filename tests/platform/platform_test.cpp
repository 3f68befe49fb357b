/*
 * Exercises the platform layer's files, temporary names and large buffers through behaviour
 * expected on every host. The file tests prepare contents with the support helpers, act through
 * input_file or output_file, and compare the bytes or the length.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "platform/temporary_name.h"
#include "support/files.h"

namespace {

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

// Six bytes read from offset 4 leave two, so a request for four returns 2. Only those two bytes of
// the buffer are set, hence the length given to the string.
TEST(Platform, BackslashesNameDirectories) {
  temp_dir dir;
  write_file(dir.path() / "a.bin", "abcdef");
  platform::input_file in;
  ASSERT_TRUE(in.open(dir.path().string() + "\\a.bin"));
  EXPECT_EQ(in.length(), 6u);
  char bytes[4];
  EXPECT_EQ(in.read_at(4, bytes, 4), 2);
  EXPECT_EQ(std::string(bytes, 2), "ef");
}

// A temporary's name: the file's name, the program's infix, 16 hexadecimal
// digits of the random number, the suffix; only names of that shape count.
TEST(Platform, TemporaryNamesAndWhatCountsAsOne) {
  // The digits come out lowest first: 0x0123456789abcdef ends in f, so the name's digits begin
  // with f.
  const std::string name = platform::temporary_name("c.nc", 0x0123456789abcdefu);
  EXPECT_EQ(name, ".c.nc.rangeasc-fedcba9876543210.partial");
  EXPECT_TRUE(platform::is_temporary_of(name, "c.nc"));
  // Each name breaks one part of the shape: a digit short, an upper-case digit, a cut suffix, a
  // wrong first character, another file's name, a changed infix.
  for (const char* other :
       {".c.nc.rangeasc-fedcba987654321.partial", ".c.nc.rangeasc-fedcba987654321F.partial",
        ".c.nc.rangeasc-fedcba9876543210.partia", "xc.nc.rangeasc-fedcba9876543210.partial",
        ".d.nc.rangeasc-fedcba9876543210.partial", ".c.nc.rangeasd-fedcba9876543210.partial"}) {
    EXPECT_FALSE(platform::is_temporary_of(other, "c.nc")) << other;
  }
  // A target that is only the beginning of the real name must not match.
  EXPECT_FALSE(platform::is_temporary_of(name, "c.n"));
}

TEST(Platform, InputRefusesDirectoriesAndMissingFiles) {
  temp_dir dir;
  platform::input_file in;
  EXPECT_FALSE(in.open(dir.path().string()));
  EXPECT_FALSE(in.error().empty());
  EXPECT_FALSE(in.open(dir.prefix() + "missing"));
  EXPECT_FALSE(in.is_open());
}

// Opening keeps the old bytes and writing starts at offset 0, so "ab" replaces "01". After the cut
// to 2 the next write continues at offset 2 and gives "abcd".
TEST(Platform, OutputOpensWithoutEmptyingAndCuts) {
  temp_dir dir;
  const auto path = dir.path() / "grid.asc";
  write_file(path, "0123456789");
  platform::output_file out;
  ASSERT_TRUE(out.open(path.string()));
  EXPECT_EQ(read_file(path), "0123456789");
  ASSERT_TRUE(out.write("ab", 2));
  EXPECT_EQ(read_file(path), "ab23456789");
  ASSERT_TRUE(out.cut(2));
  ASSERT_TRUE(out.write("cd", 2));
  ASSERT_TRUE(out.close());
  EXPECT_EQ(read_file(path), "abcd");
}

TEST(Platform, OutputRefusesADirectoryName) {
  temp_dir dir;
  platform::output_file out;
  EXPECT_FALSE(out.open(dir.path().string()));
  EXPECT_FALSE(out.error().empty());
}

TEST(Platform, LargeBufferHoldsWholeHugePagesAndMovesOut) {
  constexpr std::size_t huge_page = 2 * 1024 * 1024;
  platform::large_buffer buffer(huge_page + 1);
  ASSERT_NE(buffer.data(), nullptr);
  // One byte over a huge page rounds up to two pages, 4,194,304 bytes.
  EXPECT_EQ(buffer.size(), 2 * huge_page);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % huge_page, 0u);
  // Writes the last byte of the rounded size; reading it through moved shows that the contents
  // went along.
  static_cast<char*>(buffer.data())[buffer.size() - 1] = 'x';
  platform::large_buffer moved = std::move(buffer);
  EXPECT_EQ(buffer.data(), nullptr);  // NOLINT: moved from on purpose
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(static_cast<char*>(moved.data())[moved.size() - 1], 'x');
  EXPECT_EQ(platform::large_buffer(0).data(), nullptr);
}

}  // namespace
