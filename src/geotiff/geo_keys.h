// The GeoTIFF keys that place a grid: geographic WGS 84 (EPSG 4326) without
// a coordinate system; for a WKT, its EPSG code when it gives one for the
// whole system (or 4326 when it is geographic WGS 84), else user-defined keys
// for the projections CF names (transverse Mercator, Albers, Lambert
// azimuthal and conformal conic, Mercator, polar stereographic) and for
// geographic systems on other ellipsoids, else only the WKT as the citation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace geotiff {

struct geo_keys {
  std::vector<std::uint16_t> directory;  // GeoKeyDirectoryTag (34735)
  std::vector<double> doubles;           // GeoDoubleParamsTag (34736); empty: none
  std::string ascii;                     // GeoAsciiParamsTag (34737) without its NUL; empty: none
  // False when the keys hold only the WKT as a citation: GIS may not place
  // the grid.
  bool placed = true;
};

// The keys of the coordinate system wkt; of geographic WGS 84 when empty.
geo_keys geo_keys_of(std::string_view wkt);

}  // namespace geotiff
