// The CF side of the cube: standard names from the built-in table and the
// units check (the grid mapping is tests/crs/wkt_test.cpp's).
#include "cube/cf_conventions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CfConventions, StandardNamesAndAliasesOfTheTable) {
  EXPECT_EQ(cube::standard_name_table_version(), "83");
  const auto fraction = cube::find_standard_name("vegetation_area_fraction");
  ASSERT_TRUE(fraction);
  EXPECT_EQ(fraction->name, "vegetation_area_fraction");
  EXPECT_EQ(fraction->canonical_units, "1");
  // An alias comes back as the name it stands for.
  const auto alias = cube::find_standard_name("air_pressure_at_sea_level");
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->name, "air_pressure_at_mean_sea_level");
  EXPECT_EQ(alias->canonical_units, "Pa");
  for (const char* unknown : {"", "biomass", "vegetation_area_fractio", "# CF standard name"}) {
    EXPECT_FALSE(cube::find_standard_name(unknown)) << unknown;
  }
}

TEST(CfConventions, UnitsThatPlainlyCannotConvert) {
  struct units_case {
    const char* units;
    const char* canonical;
    bool differ;
  } const cases[] = {
      {"g m-2", "kg m-2", false},
      {"t ha-1", "kg m-2", false},
      {"kg/m2", "kg m-2", false},
      {"kg.m-2", "kg m-2", false},
      {"g m^-2 d-1", "kg m-2 s-1", false},
      {"%", "1", false},
      {"1e-3", "1", false},
      {"degC", "K", false},
      {"W m-2", "kg s-3", false},
      {"g", "kg m-2", true},
      {"m", "1", true},
      {"g m-2", "1", true},
      {"mm", "kg m-2", true},
      {"K", "degree_C", false},
      // Units the check cannot read give no verdict.
      {"dB", "1", false},
      {"furlongs", "m", false},
      {"", "1", false},
  };
  for (const units_case& c : cases) {
    EXPECT_EQ(cube::units_plainly_differ(c.units, c.canonical), c.differ)
        << c.units << " against " << c.canonical;
  }
}

}  // namespace
