#include "cube/netcdf_cube.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "crs/wkt.h"
#include "encode/chunk_deflate.h"
#include "platform/platform.h"
#include "textio/no_data.h"

namespace cube {
namespace {

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing beyond U+10FFFF.
bool valid_utf8(const std::string& text) {
  for (std::size_t k = 0; k < text.size();) {
    const auto lead = static_cast<unsigned char>(text[k]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++k;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (k + length > text.size()) return false;
    for (std::size_t j = 1; j < length; ++j) {
      const auto next = static_cast<unsigned char>(text[k + j]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    k += length;
  }
  return true;
}

// NetCDF's rules for names: a letter, an underscore or a UTF-8 character
// first; then anything but control characters and '/'; no blank at the end.
bool name_holds(const std::string& name, std::size_t longest) {
  if (name.empty() || name.size() > longest) return false;
  const auto first = static_cast<unsigned char>(name[0]);
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (!letter && first != '_' && first < 0x80) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || byte == '/') return false;
  }
  const char last = name.back();
  return last != ' ' && last != '\t' && valid_utf8(name);
}

// The grid lies within the globe's longitudes and latitudes: its axes are
// lat and lon, else y and x.
bool geographic(const layout& layout) {
  // A projection says the grid is in another unit, whatever its numbers.
  if (!layout.crs_wkt.empty() && crs::grid_mapping_of(layout.crs_wkt).projected) return false;
  const double cell = layout.cell_size;
  const double west = layout.xllcorner;
  const double south = layout.yllcorner;
  const double east = west + cell * static_cast<double>(std::max(layout.x_dim, 0));
  const double north = south + cell * static_cast<double>(std::max(layout.y_dim, 0));
  return cell > 0 && west >= -180.0 && east <= 180.0 + 1e-6 && south >= -90.0 &&
         north <= 90.0 + 1e-6;
}

}  // namespace

std::size_t tile_for(std::size_t extent) {
  if (extent <= tile_edge) return std::max<std::size_t>(extent, 1);
  const std::size_t fewest = (extent + tile_edge - 1) / tile_edge;
  for (std::size_t tiles = fewest; tiles <= 2 * fewest; ++tiles) {
    if (extent % tiles == 0) return extent / tiles;
  }
  return (extent + fewest - 1) / fewest;
}

std::uint64_t compressed_slice_bytes(std::size_t rows, std::size_t columns,
                                     std::vector<slice_value> values) {
  const std::size_t tile_rows = tile_for(rows);
  const std::size_t tile_columns = tile_for(columns);
  const std::size_t tiles_across = (columns + tile_columns - 1) / tile_columns;
  const auto tile_of = [&](const slice_value& value) {
    return (value.row / tile_rows) * tiles_across + value.column / tile_columns;
  };
  std::sort(values.begin(), values.end(),
            [&](const slice_value& a, const slice_value& b) { return tile_of(a) < tile_of(b); });
  encode::chunk_deflater deflater;
  std::vector<float> tile;
  std::uint64_t bytes = 0;
  for (std::size_t at = 0; at < values.size();) {
    const std::size_t index = tile_of(values[at]);
    const std::size_t first_row = values[at].row / tile_rows * tile_rows;
    const std::size_t first_column = values[at].column / tile_columns * tile_columns;
    tile.assign(tile_rows * tile_columns, textio::no_data);
    bool only_fill = true;
    for (; at < values.size() && tile_of(values[at]) == index; ++at) {
      const slice_value& value = values[at];
      tile[(value.row - first_row) * tile_columns + (value.column - first_column)] = value.value;
      std::uint32_t bits;
      std::memcpy(&bits, &value.value, sizeof bits);
      only_fill = only_fill && bits == encode::chunk_deflater::fill_bits;
    }
    // A tile of the fill value alone is not stored at all.
    if (!only_fill) bytes += deflater.deflate(tile.data(), tile.size()).size();
  }
  return bytes;
}

std::vector<std::string> names_taken(const layout& layout) {
  std::vector<std::string> names = {"time", "time_bnds",  "layer",
                                    "zone", "range_type", "cell_number"};
  if (geographic(layout)) {
    names.insert(names.end(), {"lat", "lat_bnds", "lon", "lon_bnds"});
  } else {
    names.insert(names.end(), {"y", "y_bnds", "x", "x_bnds"});
  }
  if (!layout.crs_wkt.empty() && crs::grid_mapping_of(layout.crs_wkt).unmapped.empty()) {
    names.push_back("crs");
  }
  if (!layout.layer_names.empty()) names.push_back("layer_name");
  names.push_back("bnds");
  return names;
}

const std::vector<std::string>& every_name_a_cube_may_take() {
  static const std::vector<std::string> names = {
      "time",     "time_bnds",  "layer", "lat",        "lon",        "lat_bnds",
      "lon_bnds", "x",          "y",     "x_bnds",     "y_bnds",     "crs",
      "bnds",     "layer_name", "zone",  "range_type", "cell_number"};
  return names;
}

bool always_taken(const std::string& name) {
  const std::vector<std::string>& names = every_name_a_cube_may_take();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace cube

#if defined(RANGEASC_NETCDF)

#include <hdf5.h>
#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "encode/chunk_deflate.h"

namespace cube {

namespace {

// The functions of the netCDF library that the cube needs, and the few of
// HDF5 (which the netCDF library brings) that hand it the data variable's
// chunks ready compressed. Where the build
// names the library's shared object (RANGEASC_NETCDF_SONAME), it is loaded
// only when a run writes a cube: a run without one never maps the library
// and the dozens of libraries it brings. A static build calls it directly.
#define RANGEASC_NETCDF_FUNCTIONS(X) \
  X(nc_close)                        \
  X(nc_create)                       \
  X(nc_def_dim)                      \
  X(nc_def_var)                      \
  X(nc_def_var_chunking)             \
  X(nc_def_var_deflate)              \
  X(nc_enddef)                       \
  X(nc_put_att_double)               \
  X(nc_put_att_float)                \
  X(nc_put_att_int)                  \
  X(nc_put_att_text)                 \
  X(nc_put_var_text)                 \
  X(nc_put_var_double)               \
  X(nc_put_var_int)                  \
  X(nc_put_vara_int)                 \
  X(nc_put_vara_float)               \
  X(nc_strerror)                     \
  X(H5Dget_space)                    \
  X(H5Dwrite_chunk)                  \
  X(H5Eset_auto2)                    \
  X(H5Fget_obj_count)                \
  X(H5Fget_obj_ids)                  \
  X(H5Sclose)                        \
  X(H5Sget_simple_extent_ndims)

struct netcdf_api {
#define RANGEASC_DECLARE(name) decltype(&::name) name = nullptr;
  RANGEASC_NETCDF_FUNCTIONS(RANGEASC_DECLARE)
#undef RANGEASC_DECLARE
  bool loaded = false;
  std::string error;
};

netcdf_api load_api() {
  netcdf_api api;
#if defined(RANGEASC_NETCDF_SONAME)
  // Never closed: the library stays mapped until the process ends, and no
  // destructor at exit meets a loading thread. Kept in a static so that it
  // stays reachable, which a leak checker tells from a leak.
  static platform::shared_library* const kept = new platform::shared_library;
  platform::shared_library& library = *kept;
  if (!library.open(RANGEASC_NETCDF_SONAME)) {
    api.error =
        "the netCDF library (" RANGEASC_NETCDF_SONAME ") cannot be loaded: " + library.error();
    return api;
  }
#define RANGEASC_LOOK_UP(name)                                                  \
  api.name = reinterpret_cast<decltype(&::name)>(library.symbol(#name));        \
  if (api.name == nullptr) {                                                    \
    api.error = "the netCDF library (" RANGEASC_NETCDF_SONAME ") lacks " #name; \
    return api;                                                                 \
  }
  RANGEASC_NETCDF_FUNCTIONS(RANGEASC_LOOK_UP)
#undef RANGEASC_LOOK_UP
#else
#define RANGEASC_LINK(name) api.name = &::name;
  RANGEASC_NETCDF_FUNCTIONS(RANGEASC_LINK)
#undef RANGEASC_LINK
#endif
  api.loaded = true;
  return api;
}

// Made by whichever thread asks first; the others wait for it. Never freed,
// like the library.
const netcdf_api& api() {
  static const netcdf_api* const loaded = new netcdf_api(load_api());
  return *loaded;
}

// The thread that loads the library early; joined at the latest when the
// process ends.
struct early_loader {
  std::once_flag started;
  std::thread thread;
  ~early_loader() {
    if (thread.joinable()) thread.join();
  }
};

early_loader& loader() {
  static early_loader made;
  return made;
}

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from January 1 of first_year to the first day of month (1 to 12, or
// 13 for the next January) of year.
std::int64_t days_to_month(std::int64_t first_year, std::int64_t year, int month) {
  static constexpr int days_before_month[13] = {0,   31,  59,  90,  120, 151, 181,
                                                212, 243, 273, 304, 334, 365};
  std::int64_t days = 0;
  for (std::int64_t y = first_year; y < year; ++y) days += leap(y) ? 366 : 365;
  days += days_before_month[month - 1] + (month > 2 && leap(year) ? 1 : 0);
  return days;
}

class netcdf_writer final : public writer {
 public:
  explicit netcdf_writer(const layout& layout)
      : layout_(layout), mapping_(crs::grid_mapping_of(layout.crs_wkt)) {}
  ~netcdf_writer() override { abandon(); }

  // HDF5 prints its error stack on the error stream unless told not to, and
  // it is told per thread: the library was loaded on another thread, and the
  // cube is created and written on its own and closed on the run's.
  static void quiet_hdf5() { api().H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

  bool create() {
    quiet_hdf5();
    errno = 0;
    if (!check(api().nc_create(layout_.path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_))) return false;
    open_ = true;
    return define() && check(api().nc_enddef(id_)) && write_coordinates() && find_data_set();
  }

  // Tile by tile, each compressed here and handed to HDF5 as the stored
  // chunk; a tile without a cell is not written at all: readers find the
  // fill value there, and most of a sparse grid costs nothing.
  bool write_slice(std::int64_t time_index, std::int32_t layer, const float* slice) override {
    const std::size_t tile_values = tile_rows_ * tile_columns_;
    for (std::size_t row = 0; row < rows(); row += tile_rows_) {
      if (platform::interrupt_signal() != 0) {
        interrupted_ = true;
        return false;
      }
      for (std::size_t column = 0; column < columns(); column += tile_columns_) {
        const std::size_t height = std::min(tile_rows_, rows() - row);
        const std::size_t width = std::min(tile_columns_, columns() - column);
        const float* tile = slice + row * columns() + column;
        if (all_fill(tile, height, width)) continue;
        const float* chunk = tile;
        if (width != columns() || height != tile_rows_) {
          // A chunk is stored whole; beyond the grid's edge it holds the fill
          // value, which no reader shows.
          tile_buffer_.assign(tile_values, fill_);
          for (std::size_t r = 0; r < height; ++r) {
            std::memcpy(&tile_buffer_[r * tile_columns_], tile + r * columns(),
                        width * sizeof(float));
          }
          chunk = tile_buffer_.data();
        }
        const std::span<const unsigned char> stream = deflater_.deflate(chunk, tile_values);
        const hsize_t offset[4] = {static_cast<hsize_t>(time_index),
                                   static_cast<hsize_t>(layer - 1), row, column};
        errno = 0;
        if (api().H5Dwrite_chunk(data_set_, H5P_DEFAULT, 0, offset, stream.size(), stream.data()) <
            0) {
          error_ = "HDF5 did not take a chunk of the data variable";
          if (const auto host = platform::reason_behind_library_error(errno)) {
            error_ = *host + " (" + error_ + ")";
          }
          return false;
        }
      }
    }
    return true;
  }

  // Tile by tile, as the data variable's chunks lie; a tile without a cell
  // is not written, and readers find the fill value there.
  bool write_maps(std::vector<map_cell> cells) override {
    const auto tile_of = [&](const map_cell& cell) {
      return std::pair{cell.row / tile_rows_, cell.column / tile_columns_};
    };
    std::sort(cells.begin(), cells.end(),
              [&](const map_cell& a, const map_cell& b) { return tile_of(a) < tile_of(b); });
    std::vector<int> tile;
    for (std::size_t at = 0; at < cells.size();) {
      if (platform::interrupt_signal() != 0) {
        interrupted_ = true;
        return false;
      }
      const auto [tile_row, tile_column] = tile_of(cells[at]);
      std::size_t end = at;
      while (end < cells.size() && tile_of(cells[end]) == tile_of(cells[at])) ++end;
      const std::size_t start[2] = {tile_row * tile_rows_, tile_column * tile_columns_};
      const std::size_t count[2] = {std::min(tile_rows_, rows() - start[0]),
                                    std::min(tile_columns_, columns() - start[1])};
      for (const auto& [variable, field] :
           {std::pair{zone_, &map_cell::zone}, std::pair{range_type_, &map_cell::range_type},
            std::pair{cell_number_, &map_cell::number}}) {
        tile.assign(count[0] * count[1], map_fill_);
        for (std::size_t k = at; k < end; ++k) {
          tile[(cells[k].row - start[0]) * count[1] + (cells[k].column - start[1])] =
              cells[k].*field;
        }
        errno = 0;
        if (!check(api().nc_put_vara_int(id_, variable, start, count, tile.data()))) return false;
      }
      at = end;
    }
    return true;
  }

  bool finish() override {
    quiet_hdf5();
    open_ = false;
    errno = 0;
    return check(api().nc_close(id_));
  }

  void abandon() override {
    quiet_hdf5();
    if (open_) api().nc_close(id_);
    open_ = false;
  }

  const std::string& error() const override { return error_; }
  bool interrupted() const override { return interrupted_; }

 private:
  std::size_t rows() const { return static_cast<std::size_t>(std::max(layout_.y_dim, 0)); }
  std::size_t columns() const { return static_cast<std::size_t>(std::max(layout_.x_dim, 0)); }
  std::size_t times() const { return static_cast<std::size_t>(layout_.years) * 12; }

  bool all_fill(const float* tile, std::size_t height, std::size_t width) const {
    for (std::size_t r = 0; r < height; ++r) {
      const float* row = tile + r * columns();
      for (std::size_t c = 0; c < width; ++c) {
        if (std::memcmp(&row[c], &fill_, sizeof fill_) != 0) return false;
      }
    }
    return true;
  }

  // The data variable's dataset, which the netCDF library holds open from
  // nc_enddef until nc_close: the one dataset of four dimensions.
  bool find_data_set() {
    const ssize_t count = api().H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_DATASET);
    std::vector<hid_t> open(static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    const ssize_t listed =
        api().H5Fget_obj_ids(H5F_OBJ_ALL, H5F_OBJ_DATASET, open.size(), open.data());
    for (ssize_t i = 0; i < listed; ++i) {
      const hid_t space = api().H5Dget_space(open[static_cast<std::size_t>(i)]);
      if (space < 0) continue;
      const int rank = api().H5Sget_simple_extent_ndims(space);
      api().H5Sclose(space);
      if (rank == 4) {
        data_set_ = open[static_cast<std::size_t>(i)];
        return true;
      }
    }
    error_ = "the netCDF library holds the data variable's dataset where HDF5 does not show it";
    return false;
  }

  // The library reports most failures of the host as its own error ("HDF
  // error", "Permission denied"); the host's reason is in errno, cleared
  // before each call that writes.
  bool check(int status) {
    if (status == NC_NOERR) return true;
    const int reason = errno;
    error_ = api().nc_strerror(status);
    if (const auto host = platform::reason_behind_library_error(reason)) {
      error_ = *host + " (the netCDF library reports: " + error_ + ")";
    }
    return false;
  }

  bool text(int variable, const char* name, const std::string& value) {
    return check(api().nc_put_att_text(id_, variable, name, value.size(), value.data()));
  }
  bool number(int variable, const char* name, double value) {
    return check(api().nc_put_att_double(id_, variable, name, NC_DOUBLE, 1, &value));
  }
  bool numbers(int variable, const char* name, const std::vector<double>& values) {
    return check(
        api().nc_put_att_double(id_, variable, name, NC_DOUBLE, values.size(), values.data()));
  }

  // The grid lies within the globe's longitudes and latitudes.
  bool geographic() const { return cube::geographic(layout_); }

  bool define_axis(const char* name, const char* bounds_name, std::size_t size, int& dimension,
                   int& variable, int& bounds) {
    if (!check(api().nc_def_dim(id_, name, size, &dimension))) return false;
    if (!check(api().nc_def_var(id_, name, NC_DOUBLE, 1, &dimension, &variable))) return false;
    const int bounds_dims[2] = {dimension, bounds_dim_};
    return check(api().nc_def_var(id_, bounds_name, NC_DOUBLE, 2, bounds_dims, &bounds)) &&
           text(variable, "bounds", bounds_name);
  }

  bool define_space() {
    const bool degrees = geographic();
    const char* y_name = degrees ? "lat" : "y";
    const char* x_name = degrees ? "lon" : "x";
    if (!define_axis(y_name, degrees ? "lat_bnds" : "y_bnds", rows(), y_dim_, y_, y_bounds_) ||
        !define_axis(x_name, degrees ? "lon_bnds" : "x_bnds", columns(), x_dim_, x_, x_bounds_)) {
      return false;
    }
    if (degrees) {
      return text(y_, "units", "degrees_north") && text(y_, "standard_name", "latitude") &&
             text(y_, "long_name", "latitude") && text(y_, "axis", "Y") &&
             text(x_, "units", "degrees_east") && text(x_, "standard_name", "longitude") &&
             text(x_, "long_name", "longitude") && text(x_, "axis", "X");
    }
    // x and y in the projection's unit; without a coordinate system, no unit
    // can be known.
    const std::string& units = mapping_.linear_units;
    return text(y_, "standard_name", "projection_y_coordinate") && text(y_, "axis", "Y") &&
           text(x_, "standard_name", "projection_x_coordinate") && text(x_, "axis", "X") &&
           (units.empty() || (text(y_, "units", units) && text(x_, "units", units)));
  }

  bool define_time() {
    if (!check(api().nc_def_dim(id_, "time", times(), &time_dim_)) ||
        !check(api().nc_def_var(id_, "time", NC_DOUBLE, 1, &time_dim_, &time_))) {
      return false;
    }
    const int bounds_dims[2] = {time_dim_, bounds_dim_};
    // Before 1583 the standard calendar is Julian; the days here are Gregorian.
    const char* calendar = layout_.first_year >= 1583 ? "standard" : "proleptic_gregorian";
    char year[16];
    const auto end = std::to_chars(year, year + sizeof year, layout_.first_year).ptr;
    std::string units = "days since " + std::string(year, end) + "-01-01";
    if (layout_.first_year < 1000 && layout_.first_year >= 0) {
      units =
          "days since " + std::string(4 - (end - year), '0') + std::string(year, end) + "-01-01";
    }
    return check(api().nc_def_var(id_, "time_bnds", NC_DOUBLE, 2, bounds_dims, &time_bounds_)) &&
           text(time_, "units", units) && text(time_, "calendar", calendar) &&
           text(time_, "standard_name", "time") && text(time_, "long_name", "time") &&
           text(time_, "axis", "T") && text(time_, "bounds", "time_bnds");
  }

  bool define_layer() {
    if (!check(api().nc_def_dim(id_, "layer", static_cast<std::size_t>(layout_.layers),
                                &layer_dim_)) ||
        !check(api().nc_def_var(id_, "layer", NC_INT, 1, &layer_dim_, &layer_)) ||
        !text(layer_, "long_name", "layer of the model output") || !text(layer_, "units", "1")) {
      return false;
    }
    // GDAL takes a fourth dimension for a time or vertical one and warns on
    // every open about one that is neither; axis "Z" quiets it. CDO then
    // takes layer for its vertical axis, though, and no longer shows the
    // layers' names: with names, GDAL's warning is the smaller loss.
    if (layout_.layer_names.empty()) return text(layer_, "axis", "Z");
    std::size_t longest = 1;
    for (const std::string& name : layout_.layer_names) longest = std::max(longest, name.size());
    int name_length_dim = -1;
    if (!check(api().nc_def_dim(id_, "layer_name_length", longest, &name_length_dim))) return false;
    const int label_dims[2] = {layer_dim_, name_length_dim};
    // _Encoding: xarray gives the names as text rather than bytes.
    return check(api().nc_def_var(id_, "layer_name", NC_CHAR, 2, label_dims, &layer_names_)) &&
           text(layer_names_, "long_name", "layer name") &&
           text(layer_names_, "_Encoding", "utf-8");
  }

  // A system CF cannot describe gets no grid mapping, which would describe
  // nothing; its WKT stays beside the title, for people and for tools.
  bool grid_mapped() const { return !layout_.crs_wkt.empty() && mapping_.unmapped.empty(); }

  bool define_crs() {
    if (!layout_.crs_wkt.empty() && !grid_mapped()) {
      return text(NC_GLOBAL, "crs_wkt", layout_.crs_wkt);
    }
    if (!grid_mapped()) return true;
    if (!check(api().nc_def_var(id_, "crs", NC_INT, 0, nullptr, &crs_))) return false;
    if (!mapping_.name.empty() && !text(crs_, "grid_mapping_name", mapping_.name)) return false;
    for (const crs::grid_mapping_attribute& attribute : mapping_.attributes) {
      if (!numbers(crs_, attribute.name.c_str(), attribute.values)) return false;
    }
    return text(crs_, "crs_wkt", layout_.crs_wkt) && text(crs_, "spatial_ref", layout_.crs_wkt);
  }

  bool define_data() {
    const int dims[4] = {time_dim_, layer_dim_, y_dim_, x_dim_};
    if (!check(api().nc_def_var(id_, layout_.variable.c_str(), NC_FLOAT, 4, dims, &data_)))
      return false;
    tile_rows_ = tile_for(rows());
    tile_columns_ = tile_for(columns());
    std::size_t chunk[4] = {1, 1, tile_rows_, tile_columns_};
    const float fill = fill_;
    if (!check(api().nc_def_var_chunking(id_, data_, NC_CHUNKED, chunk)) ||
        !check(api().nc_def_var_deflate(id_, data_, 0, 1, 1)) ||
        !check(api().nc_put_att_float(id_, data_, "_FillValue", NC_FLOAT, 1, &fill)) ||
        !text(data_, "long_name", layout_.long_name.empty() ? layout_.title : layout_.long_name)) {
      return false;
    }
    return (layout_.standard_name.empty() || text(data_, "standard_name", layout_.standard_name)) &&
           (layout_.units.empty() || text(data_, "units", layout_.units)) &&
           (layout_.layer_names.empty() || text(data_, "coordinates", "layer_name")) &&
           (!grid_mapped() || text(data_, "grid_mapping", "crs")) &&
           text(data_, "ancillary_variables", "zone range_type cell_number");
  }

  // A static integer map over the grid, chunked and compressed as the data.
  bool define_map(const char* name, const char* long_name, const char* comment, int& variable) {
    const int dims[2] = {y_dim_, x_dim_};
    std::size_t chunk[2] = {tile_rows_, tile_columns_};
    const int fill = map_fill_;
    return check(api().nc_def_var(id_, name, NC_INT, 2, dims, &variable)) &&
           check(api().nc_def_var_chunking(id_, variable, NC_CHUNKED, chunk)) &&
           check(api().nc_def_var_deflate(id_, variable, 1, 1, 1)) &&
           check(api().nc_put_att_int(id_, variable, "_FillValue", NC_INT, 1, &fill)) &&
           text(variable, "long_name", long_name) && text(variable, "comment", comment) &&
           (!grid_mapped() || text(variable, "grid_mapping", "crs"));
  }

  // The cell table's numbers of each cell, so that a reader can group the
  // data by them.
  bool define_maps() {
    return define_map("zone", "zone",
                      "the model's own zone number of the cell, from the cell table", zone_) &&
           define_map("range_type", "range type",
                      "the model's own range type number of the cell, from the cell table",
                      range_type_) &&
           define_map("cell_number", "cell number",
                      "the model's own number of the cell, as the cell table numbers it",
                      cell_number_);
  }

  bool define() {
    return check(api().nc_def_dim(id_, "bnds", 2, &bounds_dim_)) && define_time() &&
           define_layer() && define_space() && define_crs() && define_data() && define_maps() &&
           text(NC_GLOBAL, "Conventions", "CF-1.8") && text(NC_GLOBAL, "title", layout_.title) &&
           text(NC_GLOBAL, "source", layout_.source) && text(NC_GLOBAL, "history", layout_.history);
  }

  bool write_axis(int variable, int bounds, std::size_t size, double origin) {
    const double cell = layout_.cell_size;
    std::vector<double> centres(size);
    std::vector<double> edges(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
      centres[i] = origin + (static_cast<double>(i) + 0.5) * cell;
      edges[2 * i] = origin + static_cast<double>(i) * cell;
      edges[2 * i + 1] = origin + static_cast<double>(i + 1) * cell;
    }
    return size == 0 || (check(api().nc_put_var_double(id_, variable, centres.data())) &&
                         check(api().nc_put_var_double(id_, bounds, edges.data())));
  }

  bool write_coordinates() {
    std::vector<double> middles(times());
    std::vector<double> edges(times() * 2);
    for (std::size_t t = 0; t < times(); ++t) {
      const std::int64_t year = layout_.first_year + static_cast<std::int64_t>(t / 12);
      const int month = static_cast<int>(t % 12) + 1;
      const auto start = static_cast<double>(days_to_month(layout_.first_year, year, month));
      const auto end = static_cast<double>(days_to_month(layout_.first_year, year, month + 1));
      middles[t] = (start + end) / 2;
      edges[2 * t] = start;
      edges[2 * t + 1] = end;
    }
    std::vector<int> layers(static_cast<std::size_t>(layout_.layers));
    for (std::size_t l = 0; l < layers.size(); ++l) layers[l] = static_cast<int>(l + 1);
    const bool crs_written = !grid_mapped() || [&] {
      const int zero = 0;
      return check(api().nc_put_var_int(id_, crs_, &zero));
    }();
    std::string labels;
    if (!layout_.layer_names.empty()) {
      std::size_t longest = 1;
      for (const std::string& name : layout_.layer_names) longest = std::max(longest, name.size());
      for (const std::string& name : layout_.layer_names) {
        labels += name;
        labels.append(longest - name.size(), '\0');
      }
    }
    const bool labels_written =
        labels.empty() || check(api().nc_put_var_text(id_, layer_names_, labels.data()));
    return crs_written && labels_written &&
           check(api().nc_put_var_double(id_, time_, middles.data())) &&
           check(api().nc_put_var_double(id_, time_bounds_, edges.data())) &&
           check(api().nc_put_var_int(id_, layer_, layers.data())) &&
           write_axis(y_, y_bounds_, rows(), layout_.yllcorner) &&
           write_axis(x_, x_bounds_, columns(), layout_.xllcorner);
  }

  static constexpr float fill_ = textio::no_data;
  // No cell: the library's own fill value for integers, which no model
  // numbers a zone with.
  static constexpr int map_fill_ = NC_FILL_INT;

  std::size_t tile_rows_ = 1;
  std::size_t tile_columns_ = 1;
  std::vector<float> tile_buffer_;
  encode::chunk_deflater deflater_;
  hid_t data_set_ = -1;
  layout layout_;
  crs::grid_mapping mapping_;
  std::string error_;
  int id_ = -1;
  bool open_ = false;
  bool interrupted_ = false;
  int bounds_dim_ = -1, time_dim_ = -1, layer_dim_ = -1, y_dim_ = -1, x_dim_ = -1;
  int time_ = -1, time_bounds_ = -1, layer_ = -1, y_ = -1, y_bounds_ = -1, x_ = -1, x_bounds_ = -1,
      crs_ = -1, data_ = -1, layer_names_ = -1, zone_ = -1, range_type_ = -1, cell_number_ = -1;
};

}  // namespace

bool begin_loading() {
  early_loader& early = loader();
  std::call_once(early.started, [&early] {
    try {
      early.thread = std::thread([] {
        // Memory that runs out here is met again, and reported, when the
        // run's own thread asks for the library: a loading that throws is
        // tried anew.
        try {
          api();
        } catch (const std::bad_alloc&) {
        }
      });
    } catch (const std::system_error&) {
      // No thread to spare: the library is loaded when the cube is begun.
    }
  });
  return true;
}

bool available() { return api().loaded; }

std::string unavailable_reason() { return api().error; }

bool valid_name(const std::string& name) { return name_holds(name, NC_MAX_NAME); }

std::unique_ptr<writer> create(const layout& layout, std::string& error) {
  if (!api().loaded) {
    error = api().error;
    return nullptr;
  }
  auto made = std::make_unique<netcdf_writer>(layout);
  if (!made->create()) {
    error = made->error();
    return nullptr;
  }
  return made;
}

}  // namespace cube

#else

namespace cube {

bool begin_loading() { return false; }
bool available() { return false; }
std::string unavailable_reason() {
  return "this build writes no NetCDF (it was built without the netCDF library)";
}
bool valid_name(const std::string& name) { return name_holds(name, 256); }
std::unique_ptr<writer> create(const layout&, std::string& error) {
  error = unavailable_reason();
  return nullptr;
}

}  // namespace cube

#endif
