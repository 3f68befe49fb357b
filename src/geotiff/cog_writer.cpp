/*
 * Builds a cloud-optimised GeoTIFF in memory from one grid of floats: a head (header, structural
 * metadata, one IFD per level) and a body of encoded tiles. Overviews are reduced first, each from
 * the sums and counts of the level below it, then tiles are encoded from the smallest level to the
 * full grid, with offsets relative to the body. Only when the body's length is known can classic
 * TIFF or BigTIFF be chosen, the head's size worked out and the offsets made absolute. The head's
 * size must therefore not depend on the offset values, only on how many there are and how wide. A
 * caller's keep_going is asked along the way, and a false from it ends the work with false.
 */
#include "geotiff/cog_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace geotiff {

namespace {

// The structural metadata right after the header, which tells readers that
// the IFDs come first and each tile has its leader and trailer. Its first
// line gives the size of the lines after it; together they end on an even
// offset, where the first IFD starts.
constexpr std::string_view structural_lines =
    "LAYOUT=IFDS_BEFORE_DATA\n"
    "BLOCK_ORDER=ROW_MAJOR\n"
    "BLOCK_LEADER=SIZE_AS_UINT4\n"
    "BLOCK_TRAILER=LAST_4_BYTES_REPEATED\n"
    "KNOWN_INCOMPATIBLE_EDITION=NO\n";
// The 139 is spelled out again in the line below, so a change to the lines above has to change
// both. The two parts come to 43 + 139 = 182 bytes, which puts the first IFD at 190 after a
// classic header of 8 bytes and at 198 after a BigTIFF header of 16.
static_assert(structural_lines.size() == 139);
constexpr std::string_view structural_first_line = "GDAL_STRUCTURAL_METADATA_SIZE=000139 bytes\n";
constexpr std::size_t structural_bytes = structural_first_line.size() + structural_lines.size();

// TIFF field types.
enum field_type : std::uint16_t {
  ascii_type = 2,
  short_type = 3,
  long_type = 4,
  double_type = 12,
  long8_type = 16,
};

// Tags, in increasing order.
enum tag : std::uint16_t {
  // TIFF wants an IFD's entries in ascending tag order and put_ifd does not sort, so level_fields
  // has to add its fields in the order of this list.
  new_subfile_type = 254,
  image_width = 256,
  image_length = 257,
  bits_per_sample = 258,
  compression = 259,
  photometric = 262,
  samples_per_pixel = 277,
  planar_configuration = 284,
  predictor = 317,
  tile_width = 322,
  tile_length = 323,
  tile_offsets = 324,
  tile_byte_counts = 325,
  sample_format = 339,
  model_pixel_scale = 33550,
  model_tiepoint = 33922,
  geo_key_directory = 34735,
  geo_double_params = 34736,
  geo_ascii_params = 34737,
  gdal_metadata = 42112,
  gdal_nodata = 42113,
};
constexpr std::uint16_t reduced_image = 1;
constexpr std::uint16_t black_is_zero = 1;
constexpr std::uint16_t contiguous = 1;
constexpr std::uint16_t no_prediction = 1;
constexpr std::uint16_t ieee_float = 3;

// Little-endian bytes, whatever the host.
void put_bytes(std::vector<unsigned char>& out, std::uint64_t value, int bytes) {
  // Shifting takes the lowest byte first: 258 in two bytes becomes 2, 1. Bytes of the value above
  // the width asked for are dropped.
  for (int b = 0; b < bytes; ++b) out.push_back(static_cast<unsigned char>(value >> (8 * b)));
}

// One IFD entry before it is placed. Whether its bytes stand in the entry or after the IFD is
// decided later, by their length, in ifd_bytes and put_ifd alike.
struct field {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint64_t count;
  std::vector<unsigned char> bytes;  // the values, little-endian
};

field shorts(std::uint16_t id, const std::vector<std::uint16_t>& values) {
  field f{id, short_type, values.size(), {}};
  for (const std::uint16_t v : values) put_bytes(f.bytes, v, 2);
  return f;
}

// With eight false each value is cut to its low 32 bits, so tile offsets may take that form only
// in a file that stays within 4 GiB.
field longs(std::uint16_t id, const std::vector<std::uint64_t>& values, bool eight) {
  field f{id, eight ? long8_type : long_type, values.size(), {}};
  for (const std::uint64_t v : values) put_bytes(f.bytes, v, eight ? 8 : 4);
  return f;
}

field doubles(std::uint16_t id, const std::vector<double>& values) {
  field f{id, double_type, values.size(), {}};
  for (const double v : values) {
    std::uint64_t bits;
    // The bit pattern is copied into an integer so that put_bytes can lay it out little-endian on
    // any host.
    std::memcpy(&bits, &v, sizeof bits);
    put_bytes(f.bytes, bits, 8);
  }
  return f;
}

field text(std::uint16_t id, std::string_view value) {
  // The count of an ASCII field includes its closing NUL, hence the + 1 and the zero byte added
  // below.
  field f{id, ascii_type, value.size() + 1, {value.begin(), value.end()}};
  f.bytes.push_back(0);
  return f;
}

// Where one level's tiles lie in the file, and their sizes.
struct tile_places {
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> counts;
};

// The fields of one level's IFD. Georeferencing and metadata go to the full-resolution level
// alone, while the no-data value is repeated in each IFD. Tile offsets and byte counts widen to
// eight bytes in BigTIFF; width and length stay at four in both forms.
std::vector<field> level_fields(const image_description& d, const level_size& size, bool overview,
                                const tile_places& tiles, std::uint16_t method, bool big) {
  std::vector<field> fields;
  if (overview) fields.push_back(longs(new_subfile_type, {reduced_image}, false));
  fields.push_back(longs(image_width, {static_cast<std::uint64_t>(size.columns)}, false));
  fields.push_back(longs(image_length, {static_cast<std::uint64_t>(size.rows)}, false));
  fields.push_back(shorts(bits_per_sample, {32}));
  fields.push_back(shorts(compression, {method}));
  fields.push_back(shorts(photometric, {black_is_zero}));
  fields.push_back(shorts(samples_per_pixel, {1}));
  fields.push_back(shorts(planar_configuration, {contiguous}));
  fields.push_back(shorts(predictor, {no_prediction}));
  fields.push_back(shorts(tile_width, {tile_side}));
  fields.push_back(shorts(tile_length, {tile_side}));
  fields.push_back(longs(tile_offsets, tiles.offsets, big));
  fields.push_back(longs(tile_byte_counts, tiles.counts, big));
  fields.push_back(shorts(sample_format, {ieee_float}));
  if (!overview) {
    fields.push_back(doubles(model_pixel_scale, {d.cell_size, d.cell_size, 0}));
    // Ties raster point (0, 0, 0) to the map position (left, top, 0), so the grid's upper left
    // corner is the anchor and the pixel scale above does the rest.
    fields.push_back(doubles(model_tiepoint, {0, 0, 0, d.left, d.top, 0}));
    fields.push_back(shorts(geo_key_directory, d.keys.directory));
    if (!d.keys.doubles.empty()) fields.push_back(doubles(geo_double_params, d.keys.doubles));
    if (!d.keys.ascii.empty()) fields.push_back(text(geo_ascii_params, d.keys.ascii));
    if (!d.metadata.empty()) fields.push_back(text(gdal_metadata, d.metadata));
  }
  fields.push_back(text(gdal_nodata, d.no_data));
  return fields;
}

// Rounds up to an even length, 5 to 6 and 6 to 6, because TIFF values stored outside an entry
// begin on even offsets.
std::uint64_t padded(std::uint64_t bytes) { return bytes + (bytes & 1); }

// An IFD's entries, the next IFD's offset and the values too long to stand
// in an entry, which follow it.
std::uint64_t ifd_bytes(const std::vector<field>& fields, bool big) {
  const std::uint64_t inline_bytes = big ? 8 : 4;
  // Classic: a 2-byte entry count, 12 bytes an entry and a 4-byte next offset, so an overview's 15
  // fields take 2 + 180 + 4 = 186 bytes. BigTIFF: 8 + 20 * 15 + 8 = 316. Values stored outside
  // come on top.
  std::uint64_t bytes = big ? 8 + 20 * fields.size() + 8 : 2 + 12 * fields.size() + 4;
  for (const field& f : fields) {
    if (f.bytes.size() > inline_bytes) bytes += padded(f.bytes.size());
  }
  return bytes;
}

// Appends one IFD, and must write exactly the number of bytes ifd_bytes gives, since build_head
// finds the next IFD by that figure. Offsets are taken from out.size(), so out has to hold the
// file from its very first byte.
void put_ifd(std::vector<unsigned char>& out, const std::vector<field>& fields, bool big,
             std::uint64_t next) {
  const std::size_t inline_bytes = big ? 8 : 4;
  const int offset_bytes = big ? 8 : 4;
  const std::uint64_t start = out.size();
  // Where the first value too long for its entry will go: just past the entries and the next
  // offset. It moves on by each such value's padded length.
  std::uint64_t outside = start + (big ? 8 + 20 * fields.size() + 8 : 2 + 12 * fields.size() + 4);
  put_bytes(out, fields.size(), big ? 8 : 2);
  for (const field& f : fields) {
    put_bytes(out, f.tag, 2);
    put_bytes(out, f.type, 2);
    put_bytes(out, f.count, offset_bytes);
    if (f.bytes.size() <= inline_bytes) {
      out.insert(out.end(), f.bytes.begin(), f.bytes.end());
      // Short values stand at the left of the entry's value slot and zeros fill the rest: one
      // 2-byte short in a classic entry is followed by two zeros.
      out.insert(out.end(), inline_bytes - f.bytes.size(), 0);
    } else {
      put_bytes(out, outside, offset_bytes);
      outside += padded(f.bytes.size());
    }
  }
  put_bytes(out, next, offset_bytes);
  // Same order and same length test as the loop above, or the offsets already written into the
  // entries would point at the wrong values.
  for (const field& f : fields) {
    if (f.bytes.size() <= inline_bytes) continue;
    out.insert(out.end(), f.bytes.begin(), f.bytes.end());
    if (f.bytes.size() & 1) out.push_back(0);
  }
}

std::uint64_t tiles_across(std::int64_t extent) {
  // Rounds up, so an extent of tile_side + 1 needs two tiles, the second mostly padding.
  return static_cast<std::uint64_t>((extent + tile_side - 1) / tile_side);
}

std::uint64_t tile_count(const level_size& size) {
  return tiles_across(size.columns) * tiles_across(size.rows);
}

// The header, the structural metadata and the IFDs, the tiles of level k at
// base + their places.
std::vector<unsigned char> build_head(const image_description& d,
                                      const std::vector<level_size>& levels,
                                      const std::vector<tile_places>& places, std::uint64_t base,
                                      std::uint16_t method, bool big) {
  std::vector<std::vector<field>> ifds;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    // A copy, so that the caller's places stay relative to the body while these become offsets in
    // the file.
    tile_places at = places[k];
    for (std::uint64_t& offset : at.offsets) offset += base;
    ifds.push_back(level_fields(d, levels[k], k > 0, at, method, big));
  }
  std::vector<unsigned char> head;
  const std::uint64_t first_ifd = (big ? 16 : 8) + structural_bytes;
  head.push_back('I');
  head.push_back('I');
  if (big) {
    // 42 marks a classic TIFF and 43 a BigTIFF; the II before it says little-endian.
    put_bytes(head, 43, 2);
    put_bytes(head, 8, 2);  // bytes of an offset
    put_bytes(head, 0, 2);
    put_bytes(head, first_ifd, 8);
  } else {
    put_bytes(head, 42, 2);
    put_bytes(head, first_ifd, 4);
  }
  head.insert(head.end(), structural_first_line.begin(), structural_first_line.end());
  head.insert(head.end(), structural_lines.begin(), structural_lines.end());
  for (std::size_t k = 0; k < ifds.size(); ++k) {
    // head.size() is where this IFD begins, so adding its length gives the start of the next one.
    // Zero ends the chain after the smallest overview.
    const std::uint64_t next = k + 1 < ifds.size() ? head.size() + ifd_bytes(ifds[k], big) : 0;
    put_ifd(head, ifds[k], big, next);
  }
  return head;
}

// Places full of zeros but with the right number of tiles per level, which is all that the size of
// the head depends on.
std::vector<tile_places> empty_places(const std::vector<level_size>& levels) {
  std::vector<tile_places> places;
  for (const level_size& size : levels) {
    const std::uint64_t tiles = tile_count(size);
    places.push_back({std::vector<std::uint64_t>(tiles), std::vector<std::uint64_t>(tiles)});
  }
  return places;
}

// ---- overviews -------------------------------------------------------------

// Sums and counts of the full-resolution values under each pixel of a level.
struct totals {
  level_size size;
  // Left uninitialised until halve writes every pixel: clearing them first
  // cost as much as the sums on the largest grids.
  std::unique_ptr<double[]> sum;
  std::unique_ptr<std::uint32_t[]> count;
};

// The next level's totals: each pixel gathers the (up to) four below it,
// the upper row first, each left to right. add(sum, count, i) adds the
// pixel of the level below at i, counted row by row. A sum never holds -0 (it starts at +0, and x +
// -x is +0), so adding a no-data value's 0 or leaving it out gives the same bits.
template <typename Add>
bool halve(const level_size& from, Add add, const std::function<bool()>& keep_going, totals& out) {
  // Odd extents round up, 5 by 3 becoming 3 by 2, exactly as in levels_of. The two must agree,
  // because write_cog reads the reduced values by the sizes levels_of gives.
  out.size = {(from.columns + 1) / 2, (from.rows + 1) / 2};
  const auto pixels = static_cast<std::size_t>(out.size.columns * out.size.rows);
  out.sum = std::make_unique_for_overwrite<double[]>(pixels);
  out.count = std::make_unique_for_overwrite<std::uint32_t[]>(pixels);
  for (std::int64_t y = 0; y < out.size.rows; ++y) {
    // Asked once per output row. On false the rest of sum and count is still uninitialised, so the
    // caller must not read them.
    if (!keep_going()) return false;
    const auto upper = static_cast<std::size_t>(2 * y * from.columns);
    // The row below the upper one, where there is one.
    const auto lower = 2 * y + 1 < from.rows ? static_cast<std::size_t>(from.columns) : 0;
    double* sums = out.sum.get() + y * out.size.columns;
    std::uint32_t* counts = out.count.get() + y * out.size.columns;
    // Pixels with both columns below, then the last one's left column alone.
    const std::int64_t pairs = from.columns / 2;
    for (std::int64_t x = 0; x < pairs; ++x) {
      const std::size_t left = upper + 2 * static_cast<std::size_t>(x);
      double sum = 0;
      std::uint32_t count = 0;
      add(sum, count, left);
      add(sum, count, left + 1);
      if (lower != 0) {
        add(sum, count, left + lower);
        add(sum, count, left + lower + 1);
      }
      sums[x] = sum;
      counts[x] = count;
    }
    // With an odd number of columns one output pixel is left over: of 5 columns, pairs is 2 and
    // pixel 2 gathers column 4 alone, from one row or two.
    if (pairs < out.size.columns) {
      const std::size_t left = upper + 2 * static_cast<std::size_t>(pairs);
      double sum = 0;
      std::uint32_t count = 0;
      add(sum, count, left);
      if (lower != 0) add(sum, count, left + lower);
      sums[pairs] = sum;
      counts[pairs] = count;
    }
  }
  return true;
}

std::unique_ptr<float[]> means(const totals& t) {
  const auto pixels = static_cast<std::size_t>(t.size.columns * t.size.rows);
  auto values = std::make_unique_for_overwrite<float[]>(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    // A pixel with no values under it becomes no data, which also keeps the division from having a
    // zero count. The division is done in double and narrowed only at the end.
    values[i] = t.count[i] == 0 ? no_data : static_cast<float>(t.sum[i] / t.count[i]);
  }
  return values;
}

// Every overview's values, the first overview first.
bool overviews(const std::vector<level_size>& levels, std::span<const float> grid,
               const std::function<bool()>& keep_going,
               std::vector<std::unique_ptr<float[]>>& out) {
  // Sums and counts are carried from level to level, not means, so each overview pixel is the mean
  // of the grid values under it. A pixel of one value 8 beside one of three 2s gives (8 + 6) / 4 =
  // 3.5, where averaging their means would give 5.
  totals below;
  for (std::size_t k = 1; k < levels.size(); ++k) {
    totals next;
    bool kept;
    if (k == 1) {
      kept = halve(
          levels[0],
          [&](double& sum, std::uint32_t& count, std::size_t i) {
            const float v = grid[i];
            // No-data values add to neither the sum nor the count, so they do not pull the mean of
            // their neighbours.
            if (v == no_data) return;
            sum += v;
            ++count;
          },
          keep_going, next);
    } else {
      kept = halve(
          below.size,
          [&](double& sum, std::uint32_t& count, std::size_t i) {
            sum += below.sum[i];
            count += below.count[i];
          },
          keep_going, next);
    }
    if (!kept) return false;
    // Level k lands at out[k - 1], as the full grid has no entry. The means must be taken before
    // next is moved into below, which the following level reads.
    out.push_back(means(next));
    below = std::move(next);
  }
  return true;
}

// ---- tiles -----------------------------------------------------------------

// The tile of a level at top, left: its values, and no data where the last
// tile held values beyond them.
void load_tile(std::span<const float> values, const level_size& size, std::int64_t top,
               std::int64_t left, tile_buffer& tile) {
  // First use of the buffer: it is filled with no data throughout, and rows and columns of 0 say
  // that no grid values are in it yet.
  if (tile.values.empty()) {
    tile.values.assign(static_cast<std::size_t>(tile_side) * tile_side, no_data);
    tile.rows = 0;
    tile.columns = 0;
  }
  const std::int64_t rows = std::min<std::int64_t>(tile_side, size.rows - top);
  const std::int64_t columns = std::min<std::int64_t>(tile_side, size.columns - left);
  // The buffer keeps its contents between tiles, so only what the last tile wrote and this one
  // does not cover is cleared. After a tile 10 columns wide, one of 6 gets its values in columns 0
  // to 5 and no data in 6 to 9; rows below this tile's last are cleared over all 10.
  for (std::int64_t r = 0; r < std::max(rows, tile.rows); ++r) {
    float* row = tile.values.data() + r * tile_side;
    std::int64_t filled = 0;
    if (r < rows) {
      const auto from = static_cast<std::size_t>((top + r) * size.columns + left);
      std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(from), columns, row);
      filled = columns;
    }
    if (r < tile.rows && filled < tile.columns)
      std::fill(row + filled, row + tile.columns, no_data);
  }
  tile.rows = rows;
  tile.columns = columns;
}

// One level's tiles, row by row, appended to body with their leaders and
// trailers; their places are relative to body's start.
bool put_tiles(const level_size& size, std::span<const float> values, const tile_encoding& encoding,
               const std::function<bool()>& keep_going, tile_buffer& tile,
               std::vector<unsigned char>& body, tile_places& places) {
  places = {};
  for (std::int64_t top = 0; top < size.rows; top += tile_side) {
    for (std::int64_t left = 0; left < size.columns; left += tile_side) {
      if (!keep_going()) return false;
      load_tile(values, size, top, left, tile);
      const std::span<const unsigned char> bytes =
          encoding.encode(tile.values.data(), tile.values.size());
      // The 4-byte size goes in before the offset is noted, so the recorded offset points at the
      // tile's data and its leader lies just before it. Neither leader nor trailer is part of the
      // byte count.
      put_bytes(body, bytes.size(), 4);
      places.offsets.push_back(body.size());
      places.counts.push_back(bytes.size());
      body.insert(body.end(), bytes.begin(), bytes.end());
      // The last four bytes again (a tile shorter than that: all of it,
      // padded with zeros).
      const std::size_t last = bytes.size() < 4 ? 0 : bytes.size() - 4;
      // A tile of 10 bytes repeats bytes 6 to 9; a tile of 2 bytes gives those two and then two
      // zeros.
      for (std::size_t i = 0; i < 4; ++i) {
        body.push_back(last + i < bytes.size() ? bytes[last + i] : 0);
      }
    }
  }
  return true;
}

}  // namespace

std::string gdal_metadata_xml(const std::vector<metadata_item>& items) {
  if (items.empty()) return {};
  // Works one character at a time on the input, so the ampersand of an entity just written is not
  // escaped again.
  const auto escaped = [](std::string_view value) {
    std::string out;
    for (const char c : value) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        default:
          out += c;
      }
    }
    return out;
  };
  std::string xml = "<GDALMetadata>\n";
  for (const metadata_item& item : items) {
    xml.append("  <Item name=\"").append(escaped(item.name)).append("\"");
    if (item.of_band) xml.append(" sample=\"0\"");
    if (!item.role.empty()) xml.append(" role=\"").append(item.role).append("\"");
    xml.append(">").append(escaped(item.value)).append("</Item>\n");
  }
  return xml + "</GDALMetadata>";
}

// Halves, rounding up, until a level fits in a single tile. An image that fits already has one
// level and no overviews; one of tile_side + 1 columns gets one overview.
std::vector<level_size> levels_of(std::int64_t columns, std::int64_t rows) {
  std::vector<level_size> levels{{columns, rows}};
  while (levels.back().columns > tile_side || levels.back().rows > tile_side) {
    const level_size& last = levels.back();
    levels.push_back({(last.columns + 1) / 2, (last.rows + 1) / 2});
  }
  return levels;
}

std::uint64_t head_bytes(const image_description& description, bool big) {
  const std::vector<level_size> levels = levels_of(description.columns, description.rows);
  // Base 0 and method 1 only fill fields of fixed width, so they do not alter the length.
  return build_head(description, levels, empty_places(levels), 0, 1, big).size();
}

bool write_cog(const image_description& description, std::span<const float> grid,
               const tile_encoding& encoding, const std::function<bool()>& keep_going,
               cog_bytes& out, std::uint64_t classic_limit) {
  const std::vector<level_size> levels = levels_of(description.columns, description.rows);
  std::vector<std::unique_ptr<float[]>> reduced;
  if (!overviews(levels, grid, keep_going, reduced)) return false;
  std::vector<tile_places> places(levels.size());
  out.tiles.clear();
  // Smallest overview first and the full grid last, while the IFDs run the other way; places is
  // indexed by level, so each IFD still finds its own tiles.
  for (std::size_t k = levels.size(); k-- > 0;) {
    const std::span<const float> values =
        k == 0
            ? grid
            : std::span<const float>(reduced[k - 1].get(),
                                     static_cast<std::size_t>(levels[k].columns * levels[k].rows));
    if (!put_tiles(levels[k], values, encoding, keep_going, out.tile, out.tiles, places[k])) {
      return false;
    }
  }
  const std::uint64_t classic_head = head_bytes(description, false);
  // Judged by the size the file would have as a classic TIFF. Reaching the limit exactly already
  // makes it BigTIFF.
  out.big = classic_head + out.tiles.size() >= classic_limit;
  // The body follows the head directly, so the head's length is what turns a place in the body
  // into an offset in the file. It has to be measured in the form chosen, as BigTIFF's head is
  // longer.
  const std::uint64_t base = out.big ? head_bytes(description, true) : classic_head;
  out.head = build_head(description, levels, places, base, encoding.compression, out.big);
  return true;
}

}  // namespace geotiff
