// What the CF conventions ask of the cube beyond its layout: the standard
// names (the CF standard-name table, built in from data/) and whether units
// can convert to a name's canonical units (the grid mapping of a coordinate
// system is crs/wkt.h's). Pure functions; nothing here reaches the netCDF
// library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace cube
