// The NetCDF cube: every grid of a run in one NetCDF-4 file, a data variable
// over time, layer, rows and columns, with CF coordinates, written into a
// file the caller has made for it. The only module that speaks to the
// netCDF library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cube {

// False in a build without the netCDF library. Otherwise it starts loading
// the library on a thread of its own (once), so that the run goes on while
// the library and the dozens it brings are mapped, and returns true.
bool begin_loading();
// False in a build without the netCDF library, or where the library cannot
// be loaded; unavailable_reason() then says why. Waits for the loading.
bool available();
std::string unavailable_reason();

// Whether a variable name can be held by NetCDF (the library's own rules,
// valid UTF-8 among them).
bool valid_name(const std::string& name);
// Every name a cube may take for its own dimensions and coordinates, on any
// grid: time, time_bnds, layer, lat, lon, ..., layer_name.
const std::vector<std::string>& every_name_a_cube_may_take();
// Whether name is one of them. A data variable is never given such a name,
// so that its name does not depend on the grid.
bool always_taken(const std::string& name);

// Chunks of one layer of one month, at most tile_edge by tile_edge (4 MiB):
// on the global workload smaller tiles cost more calls than the tiles
// without a cell save, and a slice per chunk reads fastest.
inline constexpr std::size_t tile_edge = 1024;
// A tile's edge along an extent: the fewest tiles that divide it evenly,
// looked for up to twice the fewest that fit, so that no chunk holds
// positions beyond the grid; else the fewest that fit, as even as they go.
std::size_t tile_for(std::size_t extent);

// One value of a slice, at its row as the cube stores it (the last grid row
// first) and its column.
struct slice_value {
  std::size_t row = 0;
  std::size_t column = 0;
  float value = 0;
};
// The bytes the chunks of a slice take once compressed, as the cube stores
// them: the tiles holding values, each deflated whole with the fill value
// around them; a tile of none is not stored.
std::uint64_t compressed_slice_bytes(std::size_t rows, std::size_t columns,
                                     std::vector<slice_value> values);

// A cell of the cube's maps: its position as the cube stores it (the last
// grid row first) and the model's own numbers of it, from the cell table.
struct map_cell {
  std::size_t row = 0;
  std::size_t column = 0;
  std::int32_t number = 0;
  std::int32_t zone = 0;
  std::int32_t range_type = 0;
};

struct layout;
// The variables and dimensions a cube of this layout defines besides its
// data variable, whose name must be none of them.
std::vector<std::string> names_taken(const layout& layout);

struct layout {
  // The file the library creates the cube in: an existing, empty file that
  // the caller made, named so that the library opens it as it is.
  std::string path;
  std::string variable;    // the data variable's name
  std::int32_t x_dim = 0;  // columns
  std::int32_t y_dim = 0;  // rows
  float xllcorner = 0;
  float yllcorner = 0;
  float cell_size = 0;
  std::int32_t first_year = 0;  // of the time axis
  std::int32_t years = 0;
  std::int32_t layers = 0;
  std::string crs_wkt;  // empty: no grid mapping
  // The data variable's attributes; empty ones are left out.
  std::string long_name;
  std::string units;
  std::string standard_name;
  // One per layer, or none: a label coordinate layer_name beside layer.
  std::vector<std::string> layer_names;
  std::string title;
  std::string source;
  std::string history;
};

class writer {
 public:
  virtual ~writer() = default;
  // The maps zone, range_type and cell_number, once, before the first
  // slice: each cell's numbers at its position, the fill value elsewhere.
  // Returns false as write_slice does.
  virtual bool write_maps(std::vector<map_cell> cells) = 0;
  // One slice: y_dim rows of x_dim values, the cell table's row 1 first.
  // time_index counts months from January of the first year. Returns false
  // with error() set when the library refuses, or with interrupted() when
  // an interrupt arrived (it is looked for at least once per tile row).
  virtual bool write_slice(std::int64_t time_index, std::int32_t layer, const float* slice) = 0;
  // Writes out and closes the file.
  virtual bool finish() = 0;
  // Closes the file as it is.
  virtual void abandon() = 0;
  virtual const std::string& error() const = 0;
  virtual bool interrupted() const = 0;
};

// Creates the cube in layout.path with its dimensions, variables and
// attributes; nothing and error set when it cannot. Errors of the library
// that stand for a reason of the host (a full disk) say that reason first.
std::unique_ptr<writer> create(const layout& layout, std::string& error);

}  // namespace cube
