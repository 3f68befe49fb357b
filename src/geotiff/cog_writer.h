// A Cloud-Optimized GeoTIFF of one grid of singles: 512 x 512 tiles, the
// full resolution and its overviews (each pixel the mean of the
// full-resolution values it covers, the no-data value skipped) down to the
// first level that fits in one tile; the IFDs first, after the structural
// metadata that tells readers the file keeps the layout; then the tiles from
// the smallest overview to the full resolution, row by row, each with its
// size before it and its last four bytes after it. Classic TIFF, or BigTIFF
// for a file that would pass 4 GiB. Pure: the bytes come back in memory, the
// same on every host for the same grid.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "geotiff/geo_keys.h"
#include "textio/no_data.h"

namespace geotiff {

inline constexpr std::int32_t tile_side = 512;

// How tiles are stored: the TIFF Compression value and the encoder of one
// tile's values (tile_side * tile_side singles, padded with the no-data
// value), whose bytes stay valid until its next call.
struct tile_encoding {
  std::uint16_t compression = 1;  // 1 none (bytes as they are), 8 deflate with zlib's header
  std::function<std::span<const unsigned char>(const float* values, std::size_t count)> encode;
};

// A level of the file: the full resolution first, then each overview.
struct level_size {
  std::int64_t columns = 0;
  std::int64_t rows = 0;
};
// Halving (rounded up) until a level fits in one tile.
std::vector<level_size> levels_of(std::int64_t columns, std::int64_t rows);

// One item of GDAL_METADATA: of the band (its description, its units, its
// own items) or of the whole file.
struct metadata_item {
  std::string name;
  std::string value;
  bool of_band = true;
  std::string role;  // "description", "unittype" or none
};
// The XML of GDAL_METADATA, the text escaped; empty for no items.
std::string gdal_metadata_xml(const std::vector<metadata_item>& items);

// What the file says besides its values.
struct image_description {
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  double left = 0;       // x of the grid's left edge
  double top = 0;        // y of its top edge
  double cell_size = 0;  // in the coordinate system's unit
  geo_keys keys;
  std::string metadata;  // GDAL_METADATA's XML; empty: none
  std::string no_data;   // GDAL_NODATA's text: "-9999"
};

// One tile's values as the encoder takes them. Only the top left rows x
// columns hold a level's values, the rest no data: the next tile fills
// with no data only what this one held beyond its own values.
struct tile_buffer {
  std::vector<float> values;  // tile_side * tile_side once used
  std::int64_t rows = 0;
  std::int64_t columns = 0;
};

struct cog_bytes {
  std::vector<unsigned char> head;   // the header, the structural metadata and every IFD
  std::vector<unsigned char> tiles;  // every tile with its leader and trailer
  bool big = false;                  // BigTIFF
  tile_buffer tile;                  // the writer's; kept by a caller that writes many files
};

// The no-data value the overviews skip and the tiles' padding holds: the
// grids' own.
inline constexpr float no_data = textio::no_data;

// The file of a grid of rows x columns singles, row 0 at the top. Asks
// keep_going between tiles and rows of overviews; false from it abandons the
// file (false back, the bytes unfinished). A file whose offsets would not fit
// 32 bits below classic_limit bytes is BigTIFF (the limit is a parameter
// so that tests can reach BigTIFF with small grids).
bool write_cog(const image_description& description, std::span<const float> grid,
               const tile_encoding& encoding, const std::function<bool()>& keep_going,
               cog_bytes& out, std::uint64_t classic_limit = std::uint64_t{1} << 32);

// The bytes of the head (header, structural metadata and IFDs) of such a
// file: what every file takes at the least beside its tiles.
std::uint64_t head_bytes(const image_description& description, bool big);

}  // namespace geotiff
