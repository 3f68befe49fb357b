// The GeoTIFF keys of each kind of coordinate system: EPSG codes, user-defined
// keys for the projections CF names, and the WKT as a citation otherwise.
#include "geotiff/geo_keys.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>

namespace {

// "key=value ..." in the directory's order; doubles and text by value.
std::string keys_of(const geotiff::geo_keys& keys) {
  std::string text;
  const auto& d = keys.directory;
  // The first four numbers are the header. Each entry after it is key, location, count and value;
  // an incomplete one at the end is passed over, which the size check in the test below would
  // notice.
  for (std::size_t at = 4; at + 3 < d.size(); at += 4) {
    // Appended piece by piece: mingw's GCC 12 warns falsely (-Wrestrict) on
    // a short literal + std::string.
    if (!text.empty()) text += ' ';
    text.append(std::to_string(d[at])).append("=");
    // Location 0 means that the last number is the value itself. For 34736 it is an index into the
    // doubles, and any other location is taken as a slice of the text, with the value as start and
    // the count as length.
    if (d[at + 1] == 0) {
      text += std::to_string(d[at + 3]);
    } else if (d[at + 1] == 34736) {
      char number[32];
      // Without a format, to_chars writes the shortest text that reads back as the same double:
      // 6378137 without a decimal point, and 298.257222101 in full. The 32 characters are enough
      // for any double in that form.
      text.append(number,
                  std::to_chars(number, number + sizeof number, keys.doubles.at(d[at + 3])).ptr);
    } else {
      text.append("'").append(keys.ascii.substr(d[at + 3], d[at + 2])).append("'");
    }
  }
  return text;
}

// Carries no code of its own, so the 4326 expected below has to come from the datum or ellipsoid.
const std::string wgs84 =
    R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],)"
    R"(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])";
// The same radius as wgs84 and almost the same flattening: 298.257222101 against 298.257223563. A
// loose comparison would take it for 4326, where user-defined keys are expected.
const std::string grs80 =
    R"(GEOGCS["GCS_ETRS_1989",DATUM["D_ETRS_1989",SPHEROID["GRS_1980",6378137.0,298.257222101]],)"
    R"(PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])";

struct keys_case {
  const char* what;
  std::string wkt;
  std::string keys;
  // False when the keys do not define the system and the WKT is only cited.
  bool placed;
};

TEST(GeoKeys, EachKindOfSystem) {
  // The expected keys ascend, as GeoTIFF requires of a directory, and 32767 stands for
  // user-defined. In the kilometre case the false easting stays 4000 beside unit 9036 instead of
  // becoming metres. The central meridian's key depends on the projection: 3080 for Albers, 3084
  // for Lambert, 3095 for polar stereographic. A cited text ends in the "|" that closes each
  // string of the GeoTIFF text tag.
  const keys_case cases[] = {
      {"none: WGS 84", "", "1024=2 1025=1 2048=4326", true},
      {"geographic WGS 84 without a code", wgs84, "1024=2 1025=1 2048=4326", true},
      {"a code for the whole system",
       R"(PROJCS["WGS 84 / UTM zone 33N",)" + wgs84 +
           R"(,PROJECTION["Transverse_Mercator"],UNIT["metre",1],AUTHORITY["EPSG","32633"]])",
       "1024=1 1025=1 3072=32633", true},
      {"a code of WKT 2", R"(GEOGCRS["ETRS89",ID["EPSG",4258]])", "1024=2 1025=1 2048=4258", true},
      {"geographic on another ellipsoid", grs80,
       "1024=2 1025=1 2048=32767 2050=32767 2051=32767 2054=9102 2056=32767 2057=6378137 "
       "2059=298.257222101 2061=0",
       true},
      {"Albers",
       R"(PROJCS["USA_Contiguous_Albers_Equal_Area_Conic",)" + wgs84 +
           R"(,PROJECTION["Albers"],PARAMETER["False_Easting",0.0],PARAMETER["False_Northing",0.0],)"
           R"(PARAMETER["Central_Meridian",-96.0],PARAMETER["Standard_Parallel_1",29.5],)"
           R"(PARAMETER["Standard_Parallel_2",45.5],PARAMETER["Latitude_Of_Origin",37.5],)"
           R"(UNIT["Meter",1.0]])",
       "1024=1 1025=1 2048=4326 3072=32767 3074=32767 3075=11 3076=9001 3078=29.5 3079=45.5 "
       "3080=-96 3081=37.5 3082=0 3083=0",
       true},
      {"Lambert conformal conic, two parallels, in kilometres",
       R"(PROJCS["ETRS89_LCC",)" + grs80 +
           R"(,PROJECTION["Lambert_Conformal_Conic"],PARAMETER["False_Easting",4000.0],)"
           R"(PARAMETER["False_Northing",2800.0],PARAMETER["Central_Meridian",10.0],)"
           R"(PARAMETER["Standard_Parallel_1",35.0],PARAMETER["Standard_Parallel_2",65.0],)"
           R"(PARAMETER["Latitude_Of_Origin",52.0],UNIT["Kilometer",1000.0]])",
       "1024=1 1025=1 2048=32767 2050=32767 2051=32767 2054=9102 2056=32767 2057=6378137 "
       "2059=298.257222101 2061=0 3072=32767 3074=32767 3075=8 3076=9036 3078=35 3079=65 "
       "3084=10 3085=52 3086=4000 3087=2800",
       true},
      {"polar stereographic with its latitude of true scale",
       R"(PROJCS["NSIDC",)" + wgs84 +
           R"(,PROJECTION["Polar_Stereographic"],PARAMETER["latitude_of_origin",70],)"
           R"(PARAMETER["central_meridian",-45],PARAMETER["false_easting",0],)"
           R"(PARAMETER["false_northing",0],UNIT["metre",1]])",
       "1024=1 1025=1 2048=4326 3072=32767 3074=32767 3075=15 3076=9001 3081=70 3082=0 3083=0 "
       "3092=1 3095=-45",
       true},
      {"a projection CF does not name",
       R"(PROJCS["World_Sinusoidal",)" + wgs84 +
           R"(,PROJECTION["Sinusoidal"],PARAMETER["Central_Meridian",0.0],UNIT["Meter",1.0]])",
       R"(1024=1 1025=1 1026='PROJCS["World_Sinusoidal",)" + wgs84 +
           R"(,PROJECTION["Sinusoidal"],PARAMETER["Central_Meridian",0.0],UNIT["Meter",1.0]]|')",
       false},
  };
  for (const keys_case& c : cases) {
    SCOPED_TRACE(c.what);
    const geotiff::geo_keys keys = geotiff::geo_keys_of(c.wkt);
    EXPECT_EQ(keys_of(keys), c.keys);
    EXPECT_EQ(keys.placed, c.placed);
    // The next check reads the header's fourth number, so a shorter directory has to end the test
    // here.
    ASSERT_GE(keys.directory.size(), 4u);
    // The header's key count has to match the entries: 3 keys make 3 * 4 + 4 = 16 numbers.
    EXPECT_EQ(keys.directory[3] * 4u + 4u, keys.directory.size());
  }
}

}  // namespace
