// The GeoTIFF writer's files read back by the tests' own reader: the layout
// of a Cloud-Optimized GeoTIFF on every shape around a tile's size, the
// values of every level (the overviews against a plain mean of the
// full-resolution values under each pixel), the tags readers need, and
// BigTIFF.
#include "geotiff/cog_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/tiff_reader.h"

namespace {

using testing_support::cog_layout_fault;
using testing_support::read_level;
using testing_support::read_tiff;
using testing_support::tiff_file;

// Has to stay the number that description_of gives as the text "-9999". A float holds it exactly,
// so == and != are enough to tell it from a value.
constexpr float no_data = -9999.0f;

// Stored as they are, so that the reader needs no inflate.
geotiff::tile_encoding stored() {
  // The span looks at the caller's floats without copying them, so it holds only as long as they
  // do.
  return {1, [](const float* values, std::size_t count) {
            return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(values),
                                                  count * sizeof(float));
          }};
}

// A grid with a value in about one position of three, quarters below 1000,
// whose sums a double holds exactly.
std::vector<float> sparse_grid(std::int64_t columns, std::int64_t rows, unsigned seed) {
  // The standard fixes what mt19937 yields for a seed, and plain remainders, unlike the library's
  // distributions, keep the grid the same from one standard library to another.
  std::mt19937 random(seed);
  std::vector<float> grid(static_cast<std::size_t>(columns * rows), no_data);
  for (float& value : grid) {
    // A draw of 4001 gives 1 / 4 = 0.25, and the largest value is 3999 / 4 = 999.75, so none can
    // be mistaken for no_data. The second draw is made only for a filled position.
    if (random() % 3 == 0) value = static_cast<float>(random() % 4000) / 4.0f;
  }
  return grid;
}

// The mean of the full-resolution values under each pixel of a level
// reduced factor times, -9999 where there are none.
std::vector<float> plain_mean(const std::vector<float>& grid, std::int64_t columns,
                              std::int64_t rows, std::int64_t factor,
                              const geotiff::level_size& size) {
  std::vector<float> level;
  for (std::int64_t y = 0; y < size.rows; ++y) {
    for (std::int64_t x = 0; x < size.columns; ++x) {
      double sum = 0;
      int count = 0;
      // The last pixel may reach past the grid, so its square is clipped: of 513 columns at factor
      // 2, pixel 256 would cover columns 512 and 513 and takes 512 alone.
      for (std::int64_t r = y * factor; r < std::min(rows, (y + 1) * factor); ++r) {
        for (std::int64_t c = x * factor; c < std::min(columns, (x + 1) * factor); ++c) {
          const float v = grid[static_cast<std::size_t>(r * columns + c)];
          if (v != no_data) {
            sum += v;
            ++count;
          }
        }
      }
      // Divided as doubles and rounded to float once, because the result is compared bit by bit. A
      // square of 0.25, 0.5 and two empty positions gives 0.75 / 2 = 0.375.
      level.push_back(count == 0 ? no_data : static_cast<float>(sum / count));
    }
  }
  return level;
}

geotiff::image_description description_of(std::int64_t columns, std::int64_t rows) {
  geotiff::image_description d;
  d.columns = columns;
  d.rows = rows;
  d.left = -180;
  d.top = 90;
  d.cell_size = 0.5;
  d.keys = geotiff::geo_keys_of("");
  d.metadata = geotiff::gdal_metadata_xml({{"DESCRIPTION", "npp", true, "description"}});
  d.no_data = "-9999";
  return d;
}

std::vector<unsigned char> whole(const geotiff::cog_bytes& bytes) {
  // Offsets in a TIFF count from the file's first byte, so the tiles have to follow the head
  // directly.
  std::vector<unsigned char> file = bytes.head;
  file.insert(file.end(), bytes.tiles.begin(), bytes.tiles.end());
  return file;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  // The sizes are compared first so that memcmp stays inside both vectors. Unlike ==, it tells 0
  // from -0.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct shape_case {
  std::int64_t columns;
  std::int64_t rows;
  // From the full resolution down. Both sides halve, rounded up, until neither is above 512: 513 x
  // 1025 gives 257 x 513, whose 513 rows call for one more level, 129 x 257.
  std::vector<geotiff::level_size> levels;
};

TEST(CogWriter, EveryShapeReadsBackWithItsOverviewsInTheLayout) {
  const shape_case cases[] = {
      {1, 1, {{1, 1}}},
      {700, 1, {{700, 1}, {350, 1}}},
      {1, 700, {{1, 700}, {1, 350}}},
      {511, 513, {{511, 513}, {256, 257}}},
      {512, 512, {{512, 512}}},
      {513, 1025, {{513, 1025}, {257, 513}, {129, 257}}},
      {2048, 3, {{2048, 3}, {1024, 2}, {512, 1}}},
  };
  for (const shape_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    const std::vector<float> grid = sparse_grid(c.columns, c.rows, 7);
    geotiff::cog_bytes bytes;
    ASSERT_TRUE(geotiff::write_cog(
        description_of(c.columns, c.rows), grid, stored(), [] { return true; }, bytes));
    const std::vector<unsigned char> file = whole(bytes);
    const tiff_file tiff = read_tiff(file);
    EXPECT_FALSE(tiff.big);
    // The 139 counts the bytes after the first line, line ends included: 24 + 22 + 27 + 36 + 30.
    EXPECT_EQ(tiff.structural_metadata,
              "GDAL_STRUCTURAL_METADATA_SIZE=000139 bytes\nLAYOUT=IFDS_BEFORE_DATA\n"
              "BLOCK_ORDER=ROW_MAJOR\nBLOCK_LEADER=SIZE_AS_UINT4\n"
              "BLOCK_TRAILER=LAST_4_BYTES_REPEATED\nKNOWN_INCOMPATIBLE_EDITION=NO\n");
    EXPECT_EQ(cog_layout_fault(file, tiff), "");
    // The size worked out from the description alone has to agree with the head really written;
    // false asks for the classic format.
    EXPECT_EQ(bytes.head.size(), geotiff::head_bytes(description_of(c.columns, c.rows), false));
    // An ASSERT, since the loop below indexes the directories by the expected levels.
    ASSERT_EQ(tiff.ifds.size(), c.levels.size());
    std::int64_t factor = 1;
    for (std::size_t k = 0; k < c.levels.size(); ++k, factor *= 2) {
      SCOPED_TRACE(k);
      EXPECT_EQ(tiff.ifds[k].number(256), static_cast<std::uint64_t>(c.levels[k].columns));
      EXPECT_EQ(tiff.ifds[k].number(257), static_cast<std::uint64_t>(c.levels[k].rows));
      EXPECT_EQ(tiff.ifds[k].texts.at(42113), "-9999");
      // Held against the full-resolution values, not the level above. A mean of means would fail
      // wherever the counts differ: one value of 4 beside four values of 1 gives 8 / 5 = 1.6, not
      // (4 + 1) / 2 = 2.5.
      EXPECT_TRUE(same_bits(read_level(file, tiff.ifds[k]),
                            plain_mean(grid, c.columns, c.rows, factor, c.levels[k])));
    }
  }
}

TEST(CogWriter, TagsOfTheFullResolutionPlaceAndDescribeTheGrid) {
  const std::vector<float> grid(6, 1.5f);
  geotiff::cog_bytes bytes;
  ASSERT_TRUE(geotiff::write_cog(
      description_of(3, 2), grid, stored(), [] { return true; }, bytes));
  const std::vector<unsigned char> file = whole(bytes);
  const tiff_file tiff = read_tiff(file);
  const testing_support::tiff_ifd& main = tiff.ifds.at(0);
  // 32-bit (258) floating point (339 = 3), uncompressed (259) and without a predictor (317). The
  // tiles stay 512 x 512 even for a grid of 3 x 2.
  const std::map<std::uint16_t, std::uint64_t> expected = {{258, 32},  {259, 1},   {262, 1},
                                                           {277, 1},   {284, 1},   {317, 1},
                                                           {322, 512}, {323, 512}, {339, 3}};
  for (const auto& [tag, value] : expected) EXPECT_EQ(main.number(tag), value) << tag;
  // Tag 254 marks reduced-resolution images, so the full resolution goes without it.
  EXPECT_EQ(main.numbers.count(254), 0u);
  EXPECT_EQ(main.reals.at(33550), (std::vector<double>{0.5, 0.5, 0}));
  // Pixel (0, 0) is tied to left -180 and top 90 of description_of.
  EXPECT_EQ(main.reals.at(33922), (std::vector<double>{0, 0, 0, -180, 90, 0}));
  // The header's last number, 3, counts the keys; four numbers follow for each.
  EXPECT_EQ(main.numbers.at(34735), (std::vector<std::uint64_t>{1, 1, 0, 3, 1024, 0, 1, 2, 1025, 0,
                                                                1, 1, 2048, 0, 1, 4326}));
  EXPECT_EQ(main.texts.at(42112),
            "<GDALMetadata>\n  <Item name=\"DESCRIPTION\" sample=\"0\" "
            "role=\"description\">npp</Item>\n</GDALMetadata>");
}

TEST(CogWriter, MetadataTextIsEscaped) {
  // The & is there to catch a wrong order of replacement: escaped after the <, it would turn &lt;
  // into &amp;lt;. An empty role and a false flag leave their attributes out.
  EXPECT_EQ(geotiff::gdal_metadata_xml(
                {{"long_name", "a < b & \"c\" > d", true, ""}, {"year", "2000", false, ""}}),
            "<GDALMetadata>\n  <Item name=\"long_name\" sample=\"0\">a &lt; b &amp; "
            "&quot;c&quot; &gt; d</Item>\n  <Item name=\"year\">2000</Item>\n</GDALMetadata>");
  EXPECT_EQ(geotiff::gdal_metadata_xml({}), "");
}

TEST(CogWriter, FileBeyondTheClassicLimitIsBigTiff) {
  const std::vector<float> grid = sparse_grid(600, 40, 3);
  geotiff::cog_bytes classic;
  geotiff::cog_bytes big;
  ASSERT_TRUE(geotiff::write_cog(
      description_of(600, 40), grid, stored(), [] { return true; }, classic));
  // The last argument lowers the size limit to exactly the classic file's size, so a file that
  // just reaches the limit is already BigTIFF. No huge grid is needed.
  ASSERT_TRUE(geotiff::write_cog(
      description_of(600, 40), grid, stored(), [] { return true; }, big,
      classic.head.size() + classic.tiles.size()));
  EXPECT_FALSE(classic.big);
  EXPECT_TRUE(big.big);
  // Only the head depends on the format.
  EXPECT_EQ(big.tiles, classic.tiles);
  const std::vector<unsigned char> file = whole(big);
  const tiff_file tiff = read_tiff(file);
  EXPECT_TRUE(tiff.big);
  EXPECT_EQ(cog_layout_fault(file, tiff), "");
  EXPECT_EQ(big.head.size(), geotiff::head_bytes(description_of(600, 40), true));
  EXPECT_TRUE(same_bits(read_level(file, tiff.ifds.at(0)), grid));
}

TEST(CogWriter, StopsWhenToldBetweenTiles) {
  const std::vector<float> grid = sparse_grid(1100, 600, 5);
  int asked = 0;
  geotiff::cog_bytes bytes;
  // The levels 1100 x 600, 550 x 300 and 275 x 150 have 6 + 2 + 1 = 9 tiles, so reaching 40
  // questions takes more than one per tile. The count also shows that nothing is asked after the
  // first refusal.
  EXPECT_FALSE(geotiff::write_cog(
      description_of(1100, 600), grid, stored(), [&asked] { return ++asked < 40; }, bytes));
  EXPECT_EQ(asked, 40);
}

}  // namespace
