// Coordinate systems from the WKT forms .prj files come in: the grid mapping
// of each projection CF names, and the EPSG code of the whole system.
#include "crs/wkt.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>

namespace {

// "name=v1,v2 name=v ..." in the order written.
std::string attributes_of(const crs::grid_mapping& mapping) {
  // Values are joined without sorting, so comparing this text also checks the order of the
  // attributes and of the values in each.
  std::string text;
  for (const crs::grid_mapping_attribute& attribute : mapping.attributes) {
    if (!text.empty()) text.push_back(' ');
    text.append(attribute.name).push_back('=');
    for (std::size_t k = 0; k < attribute.values.size(); ++k) {
      if (k > 0) text.push_back(',');
      char number[32];
      // Without a precision, std::to_chars gives the shortest digits that read back as the same
      // value, and the fixed form rules out exponents: 500000.0 becomes 500000 and 298.257223563
      // keeps its nine decimals. The expected strings can therefore be compared exactly, with no
      // tolerance.
      const auto end = std::to_chars(number, number + sizeof number, attribute.values[k],
                                     std::chars_format::fixed)
                           .ptr;
      text.append(number, end);
    }
  }
  return text;
}

// A complete GEOGCS node without a trailing comma, so that it serves as a whole system in the
// geographic case and as the node after the name inside a PROJCS. The text joined after it must
// therefore open with a comma.
const std::string wgs84 =
    R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],)"
    R"(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])";
const std::string grs80 =
    R"(GEOGCS["GCS_ETRS_1989",DATUM["D_ETRS_1989",SPHEROID["GRS_1980",6378137.0,298.257222101]],)"
    R"(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])";
// The ellipsoid's attributes are expected last, after those of the projection, and are the only
// ones of a geographic system. The WKT 2 case expects the same three although its text gives no
// prime meridian, so a missing one has to read as 0.
const std::string ellipsoid_wgs84 =
    "semi_major_axis=6378137 inverse_flattening=298.257223563 longitude_of_prime_meridian=0";
const std::string ellipsoid_grs80 =
    "semi_major_axis=6378137 inverse_flattening=298.257222101 longitude_of_prime_meridian=0";

// One WKT text and the mapping expected from it. An empty name together with empty attributes
// stands for a text that yields no CF grid mapping, which is an expected result here.
struct mapping_case {
  const char* what;
  std::string wkt;
  // Independent of name: the Sinusoidal and one-parallel Lambert cases are projected yet have no
  // mapping name.
  bool projected;
  const char* name;
  std::string attributes;
  // Meter, metre and m are all expected as m, and kilometre as km. Empty for a geographic system
  // and for text that cannot be read, but still filled in when only the mapping is missing.
  const char* units;
};

// ESRI, OGC and WKT 2 spellings go through the same call, and parameter names that differ in case
// or wording, such as Latitude_Of_Origin and Latitude of natural origin, must end up as one CF
// attribute.
TEST(Wkt, GridMappingOfEachProjectionCfNames) {
  // In the polar cases the latitude of true scale becomes standard_parallel and the projection
  // origin is the pole on its side: 70 gives 90, and -71 gives -90. The last two rows hold
  // malformed text: the PROJCS keyword alone is enough to count as projected, while 100 unclosed
  // brackets have to come back as an empty, unprojected mapping.
  const mapping_case cases[] = {
      {"geographic", wgs84, false, "latitude_longitude", ellipsoid_wgs84, ""},
      {"UTM, ESRI",
       R"(PROJCS["WGS_1984_UTM_Zone_33N",)" + wgs84 +
           R"(,PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",500000.0],)"
           R"(PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",15.0],)"
           R"(PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",0.0],)"
           R"(UNIT["Meter",1.0]])",
       true, "transverse_mercator",
       "scale_factor_at_central_meridian=0.9996 longitude_of_central_meridian=15 "
       "latitude_of_projection_origin=0 false_easting=500000 false_northing=0 " +
           ellipsoid_wgs84,
       "m"},
      {"Albers, ESRI",
       R"(PROJCS["Albers",)" + grs80 +
           R"(,PROJECTION["Albers"],PARAMETER["False_Easting",0.0],PARAMETER["False_Northing",0.0],)"
           R"(PARAMETER["Central_Meridian",-96.0],PARAMETER["Standard_Parallel_1",29.5],)"
           R"(PARAMETER["Standard_Parallel_2",45.5],PARAMETER["Latitude_Of_Origin",23.0],)"
           R"(UNIT["Meter",1.0]])",
       true, "albers_conical_equal_area",
       "standard_parallel=29.5,45.5 longitude_of_central_meridian=-96 "
       "latitude_of_projection_origin=23 false_easting=0 false_northing=0 " +
           ellipsoid_grs80,
       "m"},
      {"LAEA, OGC",
       R"(PROJCS["ETRS89 / LAEA Europe",)" + grs80 +
           R"(,PROJECTION["Lambert_Azimuthal_Equal_Area"],PARAMETER["latitude_of_center",52],)"
           R"(PARAMETER["longitude_of_center",10],PARAMETER["false_easting",4321000],)"
           R"(PARAMETER["false_northing",3210000],UNIT["metre",1,AUTHORITY["EPSG","9001"]],)"
           R"(AXIS["Northing",NORTH],AXIS["Easting",EAST]])",
       true, "lambert_azimuthal_equal_area",
       "longitude_of_projection_origin=10 latitude_of_projection_origin=52 "
       "false_easting=4321000 false_northing=3210000 " +
           ellipsoid_grs80,
       "m"},
      {"LCC 2SP, OGC, in US survey feet",
       R"(PROJCS["lcc",)" + wgs84 +
           R"(,PROJECTION["Lambert_Conformal_Conic_2SP"],PARAMETER["standard_parallel_1",33],)"
           R"(PARAMETER["standard_parallel_2",45],PARAMETER["latitude_of_origin",39],)"
           R"(PARAMETER["central_meridian",-96],PARAMETER["false_easting",0],)"
           R"(PARAMETER["false_northing",0],UNIT["US survey foot",0.304800609601219]])",
       true, "lambert_conformal_conic",
       "standard_parallel=33,45 longitude_of_central_meridian=-96 "
       "latitude_of_projection_origin=39 false_easting=0 false_northing=0 " +
           ellipsoid_wgs84,
       "US_survey_foot"},
      {"LCC 1SP with a scale factor has no CF form",
       R"(PROJCS["lcc1",)" + wgs84 +
           R"(,PROJECTION["Lambert_Conformal_Conic_1SP"],PARAMETER["latitude_of_origin",18],)"
           R"(PARAMETER["central_meridian",-77],PARAMETER["scale_factor",0.99],)"
           R"(PARAMETER["false_easting",250000],PARAMETER["false_northing",150000],UNIT["m",1]])",
       true, "", "", "m"},
      {"Mercator 1SP, in kilometres",
       R"(PROJCS["merc",)" + wgs84 +
           R"(,PROJECTION["Mercator_1SP"],PARAMETER["central_meridian",0],)"
           R"(PARAMETER["scale_factor",1],PARAMETER["false_easting",0],)"
           R"(PARAMETER["false_northing",0],UNIT["kilometre",1000]])",
       true, "mercator",
       "longitude_of_projection_origin=0 scale_factor_at_projection_origin=1 false_easting=0 "
       "false_northing=0 " +
           ellipsoid_wgs84,
       "km"},
      {"polar stereographic, true scale at 70 N",
       R"(PROJCS["NSIDC",)" + wgs84 +
           R"(,PROJECTION["Polar_Stereographic"],PARAMETER["latitude_of_origin",70],)"
           R"(PARAMETER["central_meridian",-45],PARAMETER["false_easting",0],)"
           R"(PARAMETER["false_northing",0],UNIT["metre",1]])",
       true, "polar_stereographic",
       "straight_vertical_longitude_from_pole=-45 latitude_of_projection_origin=90 "
       "standard_parallel=70 false_easting=0 false_northing=0 " +
           ellipsoid_wgs84,
       "m"},
      {"polar stereographic, ESRI south pole",
       R"(PROJCS["Antarctic",)" + wgs84 +
           R"(,PROJECTION["Stereographic_South_Pole"],PARAMETER["False_Easting",0.0],)"
           R"(PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",0.0],)"
           R"(PARAMETER["Standard_Parallel_1",-71.0],UNIT["Meter",1.0]])",
       true, "polar_stereographic",
       "straight_vertical_longitude_from_pole=0 latitude_of_projection_origin=-90 "
       "standard_parallel=-71 false_easting=0 false_northing=0 " +
           ellipsoid_wgs84,
       "m"},
      {"transverse mercator, WKT 2",
       R"(PROJCRS["UTM 33N",BASEGEOGCRS["WGS 84",DATUM["World Geodetic System 1984",)"
       R"(ELLIPSOID["WGS 84",6378137,298.257223563,LENGTHUNIT["metre",1]]]],)"
       R"(CONVERSION["UTM zone 33N",METHOD["Transverse Mercator",ID["EPSG",9807]],)"
       R"(PARAMETER["Latitude of natural origin",0,ANGLEUNIT["degree",0.0174532925199433]],)"
       R"(PARAMETER["Longitude of natural origin",15,ANGLEUNIT["degree",0.0174532925199433]],)"
       R"(PARAMETER["Scale factor at natural origin",0.9996,SCALEUNIT["unity",1]],)"
       R"(PARAMETER["False easting",500000,LENGTHUNIT["metre",1]],)"
       R"(PARAMETER["False northing",0,LENGTHUNIT["metre",1]]],)"
       R"w(CS[Cartesian,2],AXIS["(E)",east,ORDER[1]],AXIS["(N)",north,ORDER[2]],)w"
       R"(LENGTHUNIT["metre",1]])",
       true, "transverse_mercator",
       "scale_factor_at_central_meridian=0.9996 longitude_of_central_meridian=15 "
       "latitude_of_projection_origin=0 false_easting=500000 false_northing=0 "
       "semi_major_axis=6378137 inverse_flattening=298.257223563 longitude_of_prime_meridian=0",
       "m"},
      {"a projection CF does not name",
       R"(PROJCS["World_Sinusoidal",)" + wgs84 +
           R"(,PROJECTION["Sinusoidal"],PARAMETER["Central_Meridian",0.0],UNIT["Meter",1.0]])",
       true, "", "", "m"},
      {"not WKT, but a projected system's name", "PROJCS[broken", true, "", "", ""},
      {"nested beyond any coordinate system", std::string(100, 'A') + std::string(100, '['), false,
       "", "", ""},
  };
  for (const mapping_case& c : cases) {
    SCOPED_TRACE(c.what);
    const crs::grid_mapping mapping = crs::grid_mapping_of(c.wkt);
    EXPECT_EQ(mapping.projected, c.projected);
    EXPECT_EQ(mapping.name, c.name);
    // An exact match: a missing, additional or reordered attribute fails, as does a number that
    // changes in its last digit.
    EXPECT_EQ(attributes_of(mapping), c.attributes);
    EXPECT_EQ(mapping.linear_units, c.units);
  }
}

}  // namespace
