// Coordinate systems given as WKT (the forms of .prj files and of WKT 2):
// what the CF conventions call them and their parameters, for the cube's
// grid mapping and the GeoTIFFs' keys, and the EPSG code of the whole system
// where the text carries one. Pure functions of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crs {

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
  // The EPSG code the text gives the whole system (AUTHORITY["EPSG","32633"]
  // of WKT 1, ID["EPSG",32633] of WKT 2, at the outermost level); none when
  // it gives none.
  std::optional<int> epsg;
};

// The grid mapping of a WKT (the forms of .prj files and of WKT 2). A text
// that is not WKT gives a mapping without a name, projected when it names a
// projected system; a compound or bound system, the axes of the system it
// holds for the grid.
grid_mapping grid_mapping_of(std::string_view wkt);

}  // namespace crs
