/*
 * Builds the key directory and its two parameter lists from a WKT. geo_keys_of tries an EPSG code
 * first, then user_defined_keys, which works from the grid mapping's attributes, and last a bare
 * citation. Each attempt collects keys in a key_builder, and finish sorts them and moves the lists
 * out, so a builder serves for one result. put_geographic and put_projection return false when the
 * mapping cannot be expressed; the half-filled builder is then dropped and an empty directory
 * tells geo_keys_of to fall back.
 */
#include "geotiff/geo_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "crs/wkt.h"

namespace geotiff {

namespace {

// Key numbers and codes of GeoTIFF 1.0, as its readers know them.
enum key : std::uint16_t {
  model_type = 1024,
  raster_type = 1025,
  citation = 1026,
  geographic_type = 2048,
  geodetic_datum = 2050,
  prime_meridian = 2051,
  angular_units = 2054,
  ellipsoid = 2056,
  semi_major_axis = 2057,
  inverse_flattening = 2059,
  prime_meridian_longitude = 2061,
  projected_type = 3072,
  projection = 3074,
  coordinate_transformation = 3075,
  linear_units = 3076,
  linear_unit_size = 3077,
  standard_parallel_1 = 3078,
  standard_parallel_2 = 3079,
  natural_origin_longitude = 3080,
  natural_origin_latitude = 3081,
  false_easting = 3082,
  false_northing = 3083,
  false_origin_longitude = 3084,
  false_origin_latitude = 3085,
  false_origin_easting = 3086,
  false_origin_northing = 3087,
  centre_longitude = 3088,
  centre_latitude = 3089,
  scale_at_natural_origin = 3092,
  straight_vertical_pole_longitude = 3095,
};
constexpr std::uint16_t model_projected = 1;
constexpr std::uint16_t model_geographic = 2;
constexpr std::uint16_t pixel_is_area = 1;
constexpr std::uint16_t user_defined = 32767;
constexpr std::uint16_t wgs84 = 4326;
constexpr std::uint16_t degree = 9102;
constexpr std::uint16_t double_params_tag = 34736;
constexpr std::uint16_t ascii_params_tag = 34737;

// Coordinate transformation codes.
constexpr std::uint16_t transverse_mercator = 1;
constexpr std::uint16_t mercator = 7;
constexpr std::uint16_t conformal_conic_2sp = 8;
constexpr std::uint16_t conformal_conic_1sp = 9;
constexpr std::uint16_t azimuthal_equal_area = 10;
constexpr std::uint16_t albers_equal_area = 11;
constexpr std::uint16_t polar_stereographic = 15;

// Keys collect in any order and go out sorted, as readers search them.
class key_builder {
 public:
  // Location 0 means the fourth field is the value itself, not an index into a parameter list.
  void put(std::uint16_t id, std::uint16_t value) { entries_.push_back({id, 0, 1, value}); }
  void put_double(std::uint16_t id, double value) {
    // The key stores the index of its double, so the size must be taken before the push: the first
    // double gets 0, the second 1.
    entries_.push_back({id, double_params_tag, 1, static_cast<std::uint16_t>(doubles_.size())});
    doubles_.push_back(value);
  }
  // Each text ends with '|' in the parameters, where readers look for its end; a key
  // counts at most 65535 characters.
  void put_text(std::uint16_t id, std::string_view text) {
    // Cut to 65534 so that with the closing '|' the count is at most 65535 and fits its 16 bits.
    std::string piece(text.substr(0, 65534));
    // A '|' inside the text would end it early for a reader. Replacing it one for one keeps the
    // length.
    std::replace(piece.begin(), piece.end(), '|', '/');
    piece.push_back('|');
    // The offset is the length of the text before this piece, so the entry must be made before the
    // append below.
    entries_.push_back({id, ascii_params_tag, static_cast<std::uint16_t>(piece.size()),
                        static_cast<std::uint16_t>(ascii_.size())});
    ascii_ += piece;
  }
  // Call it once, after the last put: the parameter lists are moved out of the builder.
  geo_keys finish(bool placed) {
    // Entries hold indexes into the lists, so sorting them leaves the doubles and texts where they
    // are. No path puts the same id twice, so the order is unambiguous.
    std::sort(entries_.begin(), entries_.end(),
              [](const entry& a, const entry& b) { return a.id < b.id; });
    geo_keys keys;
    // Directory version 1, revision 1.0, and the number of keys.
    keys.directory = {1, 1, 0, static_cast<std::uint16_t>(entries_.size())};
    for (const entry& e : entries_) {
      // Four numbers a key after the four of the header: n keys make 4 + 4n values.
      keys.directory.insert(keys.directory.end(), {e.id, e.location, e.count, e.value});
    }
    keys.doubles = std::move(doubles_);
    keys.ascii = std::move(ascii_);
    keys.placed = placed;
    return keys;
  }

 private:
  struct entry {
    std::uint16_t id, location, count, value;
  };
  std::vector<entry> entries_;
  std::vector<double> doubles_;
  std::string ascii_;
};

// An attribute with an empty value list counts as absent, so a caller that gets a result may use
// front() and back() unchecked.
std::optional<std::vector<double>> attribute(const crs::grid_mapping& mapping,
                                             std::string_view name) {
  for (const crs::grid_mapping_attribute& a : mapping.attributes) {
    if (a.name == name && !a.values.empty()) return a.values;
  }
  return std::nullopt;
}

// The fallback is what a missing attribute means for the key: 0 for offsets and angles, while the
// scale factors pass 1.
double first(const crs::grid_mapping& mapping, std::string_view name, double otherwise = 0) {
  const auto values = attribute(mapping, name);
  return values ? values->front() : otherwise;
}

bool is_wgs84_ellipsoid(const crs::grid_mapping& mapping) {
  // A missing axis reads as 0 and never matches; a missing prime meridian reads as 0, Greenwich,
  // and does. The tolerance absorbs rounding in the flattening yet keeps GRS 80 apart, whose
  // 298.257222101 differs by about 1.5e-6.
  return first(mapping, "semi_major_axis") == 6378137.0 &&
         std::abs(first(mapping, "inverse_flattening") - 298.257223563) < 1e-9 &&
         first(mapping, "longitude_of_prime_meridian") == 0.0;
}

// The geographic system beneath: WGS 84 by its code, any other ellipsoid
// user-defined by its axes.
bool put_geographic(key_builder& keys, const crs::grid_mapping& mapping) {
  // Tested before any key is put, because first() would otherwise turn a missing axis into a
  // stored 0.
  if (!attribute(mapping, "semi_major_axis") || !attribute(mapping, "inverse_flattening")) {
    return false;
  }
  if (is_wgs84_ellipsoid(mapping)) {
    keys.put(geographic_type, wgs84);
    return true;
  }
  // Each part is marked user-defined so that the axes and the meridian's longitude below define
  // the system, not a code.
  keys.put(geographic_type, user_defined);
  keys.put(geodetic_datum, user_defined);
  keys.put(ellipsoid, user_defined);
  keys.put(prime_meridian, user_defined);
  keys.put(angular_units, degree);
  keys.put_double(semi_major_axis, first(mapping, "semi_major_axis"));
  keys.put_double(inverse_flattening, first(mapping, "inverse_flattening"));
  keys.put_double(prime_meridian_longitude, first(mapping, "longitude_of_prime_meridian"));
  return true;
}

// The linear unit's EPSG code, or its size in metres.
void put_linear_units(key_builder& keys, const std::string& units) {
  constexpr std::pair<std::string_view, std::uint16_t> known[] = {
      {"m", 9001}, {"ft", 9002}, {"US_survey_foot", 9003}, {"km", 9036}};
  // Names must match exactly. Any other unit must be given as its size in metres, since the text
  // is then parsed as a number.
  for (const auto& [name, code] : known) {
    if (units == name) {
      keys.put(linear_units, code);
      return;
    }
  }
  keys.put(linear_units, user_defined);
  keys.put_double(linear_unit_size, std::strtod(units.c_str(), nullptr));
}

// The projection's method and parameters; false for a mapping CF does not
// name.
bool put_projection(key_builder& keys, const crs::grid_mapping& mapping) {
  // Each branch that is taken succeeds, so a false return has put no projection key. A conic
  // without a standard parallel matches no branch and ends there too.
  const std::string& name = mapping.name;
  const auto parallels = attribute(mapping, "standard_parallel");
  const double east = first(mapping, "false_easting");
  const double north = first(mapping, "false_northing");
  if (name == "transverse_mercator") {
    keys.put(coordinate_transformation, transverse_mercator);
    keys.put_double(natural_origin_longitude, first(mapping, "longitude_of_central_meridian"));
    keys.put_double(natural_origin_latitude, first(mapping, "latitude_of_projection_origin"));
    keys.put_double(scale_at_natural_origin, first(mapping, "scale_factor_at_central_meridian", 1));
  } else if (name == "albers_conical_equal_area" && parallels) {
    keys.put(coordinate_transformation, albers_equal_area);
    // With one parallel, front and back are the same value and both keys get it: {29.5, 45.5}
    // gives 29.5 and 45.5, {40} gives 40 twice.
    keys.put_double(standard_parallel_1, parallels->front());
    keys.put_double(standard_parallel_2, parallels->back());
    keys.put_double(natural_origin_longitude, first(mapping, "longitude_of_central_meridian"));
    keys.put_double(natural_origin_latitude, first(mapping, "latitude_of_projection_origin"));
  } else if (name == "lambert_azimuthal_equal_area") {
    keys.put(coordinate_transformation, azimuthal_equal_area);
    keys.put_double(centre_longitude, first(mapping, "longitude_of_projection_origin"));
    keys.put_double(centre_latitude, first(mapping, "latitude_of_projection_origin"));
  } else if (name == "lambert_conformal_conic" && parallels && parallels->size() == 2) {
    keys.put(coordinate_transformation, conformal_conic_2sp);
    keys.put_double(standard_parallel_1, parallels->front());
    keys.put_double(standard_parallel_2, parallels->back());
    keys.put_double(false_origin_longitude, first(mapping, "longitude_of_central_meridian"));
    keys.put_double(false_origin_latitude, first(mapping, "latitude_of_projection_origin"));
    // This method places its offsets at the false origin, under keys of their own, so the branch
    // returns before the shared false easting and northing at the end.
    keys.put_double(false_origin_easting, east);
    keys.put_double(false_origin_northing, north);
    return true;
  } else if (name == "lambert_conformal_conic" && parallels) {
    keys.put(coordinate_transformation, conformal_conic_1sp);
    keys.put_double(natural_origin_longitude, first(mapping, "longitude_of_central_meridian"));
    keys.put_double(natural_origin_latitude, parallels->front());
    keys.put_double(scale_at_natural_origin, 1);
  } else if (name == "mercator") {
    keys.put(coordinate_transformation, mercator);
    keys.put_double(natural_origin_longitude, first(mapping, "longitude_of_projection_origin"));
    keys.put_double(natural_origin_latitude, 0);
    // Scale is given one way only: by the parallel where it is true, or by the factor at the
    // equator, 1 when the mapping has none.
    if (parallels) {
      keys.put_double(standard_parallel_1, parallels->front());
    } else {
      keys.put_double(scale_at_natural_origin,
                      first(mapping, "scale_factor_at_projection_origin", 1));
    }
  } else if (name == "polar_stereographic") {
    // The latitude of true scale stands as the origin's latitude, the
    // scale then 1; without it the pole and the scale at the pole.
    keys.put(coordinate_transformation, polar_stereographic);
    keys.put_double(straight_vertical_pole_longitude,
                    first(mapping, "straight_vertical_longitude_from_pole"));
    if (parallels) {
      keys.put_double(natural_origin_latitude, parallels->front());
      keys.put_double(scale_at_natural_origin, 1);
    } else {
      keys.put_double(natural_origin_latitude, first(mapping, "latitude_of_projection_origin"));
      keys.put_double(scale_at_natural_origin,
                      first(mapping, "scale_factor_at_projection_origin", 1));
    }
  } else {
    return false;
  }
  // Shared by every branch except the conic with two parallels.
  keys.put_double(false_easting, east);
  keys.put_double(false_northing, north);
  return true;
}

// Returns an empty directory when the mapping cannot be expressed. finish writes at least the four
// header values, so empty cannot be mistaken for a real result.
geo_keys user_defined_keys(const crs::grid_mapping& mapping) {
  key_builder keys;
  keys.put(raster_type, pixel_is_area);
  if (!mapping.projected) {
    keys.put(model_type, model_geographic);
    return put_geographic(keys, mapping) ? keys.finish(true) : geo_keys{};
  }
  keys.put(model_type, model_projected);
  keys.put(projected_type, user_defined);
  keys.put(projection, user_defined);
  // The geographic keys are needed under a projection too: its parameters mean little without the
  // ellipsoid.
  if (!put_geographic(keys, mapping) || !put_projection(keys, mapping)) return {};
  put_linear_units(keys, mapping.linear_units);
  return keys.finish(true);
}

}  // namespace

geo_keys geo_keys_of(std::string_view wkt) {
  key_builder keys;
  keys.put(raster_type, pixel_is_area);
  // The result has three keys after sorting: 1, 1, 0, 3, then 1024, 0, 1, 2, then 1025, 0, 1, 1,
  // then 2048, 0, 1, 4326.
  if (wkt.empty()) {
    keys.put(model_type, model_geographic);
    keys.put(geographic_type, wgs84);
    return keys.finish(true);
  }
  const crs::grid_mapping mapping = crs::grid_mapping_of(wkt);
  // An unprojected system must also be named as latitude and longitude; otherwise its code would
  // be written as a geographic one.
  const bool geographic = !mapping.projected && mapping.name == "latitude_longitude";
  // The bound keeps the code within 16 bits for the cast below and clear of 32767, which means
  // user-defined. A projected 3857 is stored as it is; 102100 goes on to the user-defined keys.
  if (mapping.epsg && *mapping.epsg < user_defined && (mapping.projected || geographic)) {
    const auto code = static_cast<std::uint16_t>(*mapping.epsg);
    keys.put(model_type, mapping.projected ? model_projected : model_geographic);
    keys.put(mapping.projected ? projected_type : geographic_type, code);
    return keys.finish(true);
  }
  if (!mapping.name.empty()) {
    // Built in a builder of its own, so a failed attempt leaves nothing in keys, which still holds
    // just the raster type for the citation below.
    geo_keys user = user_defined_keys(mapping);
    if (!user.directory.empty()) return user;
  }
  // Only the text: readers show it, but may not place the grid.
  keys.put(model_type, mapping.projected ? model_projected : model_geographic);
  keys.put_text(citation, wkt);
  return keys.finish(false);
}

}  // namespace geotiff
