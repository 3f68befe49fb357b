// What the CF conventions ask of the cube beyond its layout: the standard
// names (the CF standard-name table, built in from data/), whether units can
// convert to a name's canonical units, and the grid mapping of a coordinate
// system given as WKT. Pure functions; nothing here reaches the netCDF library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cube {

// The version of the built-in standard-name table, "83".
std::string standard_name_table_version();

struct standard_name {
  std::string name;             // an alias comes back as the name it stands for
  std::string canonical_units;  // as the table gives them: "kg m-2", "1", ...
};
// The table's entry for name, or for the alias name; none when it is neither.
std::optional<standard_name> find_standard_name(std::string_view name);

// True only when both units read as products of powers of known units and
// their dimensions differ ("g" against "kg m-2"); units that cannot be read
// here ("dB", "degrees_east"), never.
bool units_plainly_differ(std::string_view units, std::string_view canonical_units);

struct grid_mapping_attribute {
  std::string name;
  std::vector<double> values;
};

// A coordinate system as CF describes it.
struct grid_mapping {
  bool projected = false;  // x and y in a linear unit, not longitude and latitude
  // CF's grid_mapping_name ("latitude_longitude", "transverse_mercator", ...);
  // empty for a projection CF names differently or not at all.
  std::string name;
  std::vector<grid_mapping_attribute> attributes;  // the projection's, then the ellipsoid's
  std::string linear_units;                        // of x and y when projected: "m", "km", ...
  // Why CF can describe no grid mapping for the system ("it is a compound
  // coordinate system"); empty when it can. The cube then has no grid
  // mapping, but its axes as the system gives them.
  std::string unmapped;
};

// The grid mapping of a WKT (the forms of .prj files and of WKT 2). A text
// that is not WKT gives a mapping without a name, projected when it names a
// projected system; a compound or bound system, the axes of the system it
// holds for the grid.
grid_mapping grid_mapping_of(std::string_view wkt);

}  // namespace cube
