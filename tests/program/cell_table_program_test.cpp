// Whole-program tests of the cell table load: how each unusable cell table
// ends the run, on the console, on the error stream and in the exit status.
// The years are given in reverse (or the layer count is 0), so no grid is due.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program.h"

namespace {

using testing_support::run_rangeasc_exe;
using testing_support::temp_dir;
using testing_support::write_file;

const std::string worked_table =
    "2 720 360 -180.0 -90.0 180.0 90.0 0.5 2000 2001\r\n17 3 1 1 4\r\n18 3 720 360 4\r\n";

// A model directory holding the cell table (unless it is empty), and an
// output directory that should stay empty.
class model_run {
 public:
  explicit model_run(const std::string& cell_table) {
    std::filesystem::create_directory(dir_.path() / "model");
    std::filesystem::create_directory(dir_.path() / "out");
    if (!cell_table.empty()) write_file(dir_.path() / "model" / "Rng_Data.vkd", cell_table);
  }

  testing_support::program_result run(const char* first_year = "2001",
                                      const char* last_year = "2000", const char* layers = "1") {
    return run_rangeasc_exe(
        {model_directory(), "model.bin", output_root(), first_year, last_year, layers});
  }

  std::string model_directory() const { return (dir_.path() / "model").string(); }
  std::string output_root() const { return (dir_.path() / "out" / "grid").string(); }
  bool output_empty() const { return std::filesystem::is_empty(dir_.path() / "out"); }

  std::string summary(int first, int last, int layers) const {
    auto field = [](int v) {
      const std::string digits = std::to_string(v);
      return std::string(11 - digits.size(), ' ') + digits;
    };
    return "  \r\n Exporting data from " + model_directory() + "\\model.bin to files named like " +
           output_root() + " starting with year " + field(first) + " and ending with year " +
           field(last) + " and including " + field(layers) + "  layer(s).\r\n";
  }

 private:
  temp_dir dir_;
};

TEST(CellTableProgram, LoadsAndEndsWhenNoGridIsDue) {
  model_run run(worked_table);
  const auto reversed = run.run("2001", "2000", "1");
  EXPECT_EQ(reversed.out, run.summary(2001, 2000, 1));
  EXPECT_EQ(reversed.err, "");
  EXPECT_EQ(reversed.status, 0);

  const auto no_layers = run.run("2000", "2000", "0");
  EXPECT_EQ(no_layers.out, run.summary(2000, 2000, 0));
  EXPECT_EQ(no_layers.status, 0);
  EXPECT_TRUE(run.output_empty());
}

TEST(CellTableProgram, MissingFileStopsWithMessage) {
  model_run run("");
  const auto result = run.run();
  EXPECT_EQ(result.out,
            run.summary(2001, 2000, 1) + " The Rng_Data.vkd file cannot be opened.\r\n");
  EXPECT_EQ(result.err, "rangeasc: cannot open " + run.model_directory() +
                            "\\Rng_Data.vkd: No such file or directory\n");
  EXPECT_EQ(result.status, 1);
}

TEST(CellTableProgram, BadValueEndsTheRunWithReport) {
  const struct {
    std::string table;
    std::string failure;
  } cases[] = {
      {"1 720 360 -180 -90 180 90 0.5 2000 2001\n17 3 12.0 1 4\n",
       "bad integer in field 3 of the read"},
      {"3 720 360 -180 -90 180 90 0.5 2000 2001\n17 3 1 1 4\n", "end of file"},
      {"", "end of file"},
  };
  for (const auto& c : cases) {
    model_run run(c.table.empty() ? "\n\n" : c.table);
    const auto result = run.run();
    EXPECT_EQ(result.out, run.summary(2001, 2000, 1));
    EXPECT_EQ(result.status, 2);
    const std::string report = run.model_directory() + "\\Rng_Data.vkd: " + c.failure + "\n";
    EXPECT_NE(result.err.find(report), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Error termination"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("load_range_cells"), std::string::npos) << result.err;
  }
}

TEST(CellTableProgram, UnusableGeometryStopsBeforeAnyGrid) {
  model_run run("1 720 360 -180 -90 180 90 0 2000 2001\n17 3 1 1 4\n");
  const auto result = run.run("2000", "2000", "1");
  EXPECT_EQ(result.out,
            run.summary(2000, 2000, 1) + " The cell size in the Rng_Data.vkd file is zero.\r\n");
  EXPECT_EQ(result.err, "rangeasc: " + run.model_directory() +
                            "\\Rng_Data.vkd: The cell size in the Rng_Data.vkd file is zero.\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(run.output_empty());
}

TEST(CellTableProgram, StopAfterAnOverflowingRealNotesTheFlag) {
  // 1e39 has no single value: it reads as an infinity, raising overflow as
  // an arithmetic conversion would, and the geometry check then stops.
  model_run run("1 720 360 1e39 -90 180 90 0.5 2000 2001\n17 3 1 1 4\n");
  const auto result = run.run("2000", "2000", "1");
  EXPECT_EQ(result.status, 1);
  const std::string explanation = "rangeasc: " + run.model_directory() + "\\Rng_Data.vkd: ";
  EXPECT_EQ(result.err.rfind(explanation, 0), 0u) << result.err;
  EXPECT_TRUE(
      result.err.ends_with("\nNote: floating-point exceptions raised during the run: overflow\n"))
      << result.err;
}

}  // namespace
