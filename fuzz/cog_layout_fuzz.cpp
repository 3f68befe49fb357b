// Fuzz target: the GeoTIFF writer's tiles and IFDs. The input's first four
// bytes give the grid's columns and rows (1 to 1100 and 1 to 1100, at most
// 400,000 positions), the fifth whether the file is to be BigTIFF, the rest
// the values: a byte with its high bit set is a run of -9999, any other
// starts a value made of the next four bytes, repeated to fill the grid.
// The file is read back by the tests' own TIFF reader: it keeps the layout
// of a Cloud-Optimized GeoTIFF, each level has the size halving gives, the
// full resolution holds the grid bit for bit, and every overview pixel over
// no value holds -9999.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geotiff/cog_writer.h"
#include "support/tiff_reader.h"

namespace {

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "cog layout: %s\n", what.c_str());
  std::abort();
}

std::vector<float> grid_of(const std::uint8_t* data, std::size_t size, std::size_t positions) {
  std::vector<float> pattern;
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t tag = data[i++];
    if (tag & 0x80) {
      pattern.insert(pattern.end(), (tag & 0x7fu) + 1u, geotiff::no_data);
    } else if (i + 4 <= size) {
      float value;
      std::memcpy(&value, data + i, sizeof value);
      pattern.push_back(value);
      i += 4;
    } else {
      break;
    }
  }
  if (pattern.empty()) pattern.push_back(geotiff::no_data);
  std::vector<float> grid(positions);
  for (std::size_t i = 0; i < positions; ++i) grid[i] = pattern[i % pattern.size()];
  return grid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::int64_t columns = 1 + (data[0] | data[1] << 8) % 1100;
  const std::int64_t rows = 1 + (data[2] | data[3] << 8) % 1100;
  if (columns * rows > 400000) return 0;
  const bool big = data[4] & 1;
  const std::vector<float> grid =
      grid_of(data + 5, size - 5, static_cast<std::size_t>(columns * rows));

  geotiff::image_description description;
  description.columns = columns;
  description.rows = rows;
  description.cell_size = 0.25;
  description.keys = geotiff::geo_keys_of("");
  description.no_data = "-9999";
  const geotiff::tile_encoding stored{1, [](const float* values, std::size_t count) {
                                        return std::span<const unsigned char>(
                                            reinterpret_cast<const unsigned char*>(values),
                                            count * sizeof(float));
                                      }};
  geotiff::cog_bytes bytes;
  if (!geotiff::write_cog(
          description, grid, stored, [] { return true; }, bytes, big ? 0 : 1ull << 32)) {
    fault("the writer gave up");
  }
  std::vector<unsigned char> file = bytes.head;
  file.insert(file.end(), bytes.tiles.begin(), bytes.tiles.end());
  try {
    const testing_support::tiff_file tiff = testing_support::read_tiff(file);
    if (tiff.big != big) fault("BigTIFF or not, against what was asked");
    if (const std::string wrong = testing_support::cog_layout_fault(file, tiff); !wrong.empty()) {
      fault(wrong);
    }
    const std::vector<geotiff::level_size> levels = geotiff::levels_of(columns, rows);
    if (tiff.ifds.size() != levels.size()) fault("level count");
    for (std::size_t k = 0; k < levels.size(); ++k) {
      if (tiff.ifds[k].number(256) != static_cast<std::uint64_t>(levels[k].columns) ||
          tiff.ifds[k].number(257) != static_cast<std::uint64_t>(levels[k].rows)) {
        fault("level size");
      }
    }
    const std::vector<float> full = testing_support::read_level(file, tiff.ifds[0]);
    if (std::memcmp(full.data(), grid.data(), grid.size() * sizeof(float)) != 0) {
      fault("the full resolution differs from the grid");
    }
    if (levels.size() > 1) {
      const std::vector<float> first = testing_support::read_level(file, tiff.ifds[1]);
      for (std::int64_t y = 0; y < levels[1].rows; ++y) {
        for (std::int64_t x = 0; x < levels[1].columns; ++x) {
          bool any = false;
          for (std::int64_t r = 2 * y; r < std::min(rows, 2 * y + 2); ++r) {
            for (std::int64_t c = 2 * x; c < std::min(columns, 2 * x + 2); ++c) {
              any |= grid[static_cast<std::size_t>(r * columns + c)] != geotiff::no_data;
            }
          }
          const float mean = first[static_cast<std::size_t>(y * levels[1].columns + x)];
          if (!any && mean != geotiff::no_data) fault("an overview pixel over no value");
        }
      }
    }
  } catch (const testing_support::tiff_fault& wrong) {
    fault(wrong.what());
  }
  return 0;
}
