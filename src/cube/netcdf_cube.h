// The NetCDF cube: every grid of a run in one NetCDF-4 file, a data variable
// over time, layer, rows and columns, with CF coordinates, written into a
// file the caller has made for it. The only module that speaks to the
// netCDF library.
#pragma once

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
