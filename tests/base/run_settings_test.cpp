/*
 * Checks that the outputs member of run_settings keeps one value per settings type, starting from
 * that type's defaults, and that copies of the whole are independent.
 */
#include "base/run_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct first_output_settings {
  std::string path;
  std::vector<int> cells;
};

struct second_output_settings {
  bool chosen = false;
};

// Each output's settings are its own: set through one type, read back
// through it, unseen by another, and copied with the settings, not shared.
TEST(OutputSettings, EachTypeKeepsItsOwnValuesAndCopiesAreDeep) {
  run_settings settings;
  // Reads go through a const reference, first before anything is set, where they must give the
  // defaults. It refers to settings itself, so later changes show through it.
  const run_settings& unset = settings;
  EXPECT_EQ(unset.outputs.of<first_output_settings>().path, "");
  EXPECT_FALSE(unset.outputs.of<second_output_settings>().chosen);

  settings.outputs.of<first_output_settings>().path = "out.csv";
  settings.outputs.of<first_output_settings>().cells.push_back(17);
  EXPECT_FALSE(unset.outputs.of<second_output_settings>().chosen);
  settings.outputs.of<second_output_settings>().chosen = true;

  run_settings copy = settings;
  // Changing the copy's string and vector would show in the original if the two shared storage.
  copy.outputs.of<first_output_settings>().path = "other.csv";
  copy.outputs.of<first_output_settings>().cells.push_back(18);
  EXPECT_EQ(unset.outputs.of<first_output_settings>().path, "out.csv");
  EXPECT_EQ(unset.outputs.of<first_output_settings>().cells, std::vector<int>{17});
  EXPECT_TRUE(unset.outputs.of<second_output_settings>().chosen);

  const run_settings& copied = copy;
  EXPECT_EQ(copied.outputs.of<first_output_settings>().cells, (std::vector<int>{17, 18}));
  // Assignment replaces values already held: the path goes from "other.csv" back to "out.csv".
  copy = settings;
  EXPECT_EQ(copied.outputs.of<first_output_settings>().path, "out.csv");
}

}  // namespace
