// Whole-program tests of the cell table load: how each unusable cell table
// ends the run, on the console, on the error stream and in the exit status.
// The years are given in reverse (or the layer count is 0), so no grid is due.
#include <gtest/gtest.h>

#include <string>

#include "support/expected_text.h"
#include "support/model_directory.h"

namespace {

using testing_support::model_directory;
using testing_support::shown_path;
using testing_support::summary_lines;

// A model directory named as a user would name it, holding the cell table
// (unless it is empty), and an output directory of its own that should stay
// empty.
class model_run : public model_directory {
 public:
  explicit model_run(const std::string& table) : model_directory(naming::bare) {
    if (!table.empty()) cell_table(table);
    output_to(path() / "out");
  }

  testing_support::program_result run(int first_year = 2000, int last_year = 2000,
                                      int layers = 1) const {
    return model_directory::run(first_year, last_year, layers);
  }

  std::string summary(int first, int last, int layers) const {
    return summary_lines(model_output_path(), output_root(), first, last, layers);
  }
};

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
    EXPECT_EQ(result.out, run.summary(2000, 2000, 1));
    EXPECT_EQ(result.status, 2);
    const std::string report = shown_path(run.cell_table_path()) + ": " + c.failure + "\n";
    EXPECT_NE(result.err.find(report), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Error termination"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("load_range_cells"), std::string::npos) << result.err;
  }
}

TEST(CellTableProgram, UnusableGeometryStopsBeforeAnyGrid) {
  model_run run("1 720 360 -180 -90 180 90 0 2000 2001\n17 3 1 1 4\n");
  const auto result = run.run(2000, 2000, 1);
  EXPECT_EQ(result.out,
            run.summary(2000, 2000, 1) + " The cell size in the Rng_Data.vkd file is zero.\r\n");
  EXPECT_EQ(result.err, "rangeasc: " + shown_path(run.cell_table_path()) +
                            ": The cell size in the Rng_Data.vkd file is zero.\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(run.output_empty());
}

TEST(CellTableProgram, StopAfterAnOverflowingRealNotesTheFlag) {
  // 1e39 has no single value: it reads as an infinity, raising overflow as
  // an arithmetic conversion would, and the geometry check then stops.
  model_run run("1 720 360 1e39 -90 180 90 0.5 2000 2001\n17 3 1 1 4\n");
  const auto result = run.run(2000, 2000, 1);
  EXPECT_EQ(result.status, 1);
  const std::string explanation = "rangeasc: " + shown_path(run.cell_table_path()) + ": ";
  EXPECT_EQ(result.err.rfind(explanation, 0), 0u) << result.err;
  EXPECT_TRUE(
      result.err.ends_with("\nNote: floating-point exceptions raised during the run: overflow\n"))
      << result.err;
}

}  // namespace
