// Whole-program tests of the layer count the model output file's headers
// show: a count they prove wrong and a cut file are refused before the first
// grid, other files are read as always, and --check ends with the status the
// run ends with on every one of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/files.h"
#include "support/model_directory.h"
#include "support/program.h"

namespace {

using testing_support::float_records;
using testing_support::model_directory;
using testing_support::model_output_blocks;
using testing_support::program_result;
using testing_support::shown_path;
using testing_support::summary_lines;

// Two cells, the years 2000 to 2001.
const char* const two_year_table =
    "2 4 2 10.0 20.0 12.0 21.0 0.5 2000 2001\n"
    "1 1 2 1 1\n"
    "2 1 4 2 1\n";

constexpr std::size_t block_bytes = 20;

std::vector<float> month_values(int, int month, int layer) {
  return {static_cast<float>(month * 10 + layer), 12.5f};
}

// Two years of two layers whose stored years begin at first_stored_year.
std::string two_layer_file(int first_stored_year = 2000) {
  return model_output_blocks(2, first_stored_year, 2, 2, month_values);
}

// The same with block 13 (2000-07, layer 1) claiming month 0.
std::string damaged_in_the_middle() {
  std::string bytes = two_layer_file();
  bytes.replace(12 * block_bytes + 8, 4, float_records({0}));
  return bytes;
}

struct layer_count_case {
  const char* name;
  std::string file;
  int first, last, layers;
  int status;
  const char* refusal;  // the run's one error-stream line after the file's name; "" for none
  const char* shown;    // a line of the check's report
};

void PrintTo(const layer_count_case& c, std::ostream* out) { *out << c.name; }

const char* const two_layers_shown =
    "The block headers show 2 layers per month (blocks 1-2: 2000-01, block 3: 2000-02).";
const char* const model_years_shown =
    "The block headers show 2 layers per month (blocks 1-2: 1-01, block 3: 1-02); their years "
    "begin at 1, not at the cell table's 2000, so the run reads the file with the count it is "
    "given.";

const layer_count_case layer_count_cases[] = {
    {"FileCount", two_layer_file(), 2000, 2001, 2, 0, "", two_layers_shown},
    {"OneLayer", two_layer_file(), 2000, 2001, 1, 1,
     "the file holds 2 layers per month (blocks 1-2 are 2000-01); the run was given 1",
     two_layers_shown},
    {"ThreeLayers", two_layer_file(), 2000, 2001, 3, 1,
     "the file holds 2 layers per month (blocks 1-2 are 2000-01); the run was given 3",
     two_layers_shown},
    {"OneLayerOfOneYear", two_layer_file(), 2000, 2000, 1, 1,
     "the file holds 2 layers per month (blocks 1-2 are 2000-01); the run was given 1",
     two_layers_shown},
    // Model years: every block disagrees in its year, whatever the count.
    {"ModelYearsFileCount", two_layer_file(1), 2000, 2001, 2, 3, "", model_years_shown},
    {"ModelYearsOneLayer", two_layer_file(1), 2000, 2001, 1, 3, "", model_years_shown},
    {"ModelYearsThreeLayers", two_layer_file(1), 2000, 2001, 3, 2, "", model_years_shown},
    {"DamagedBlockFileCount", damaged_in_the_middle(), 2000, 2001, 2, 3, "", two_layers_shown},
    {"DamagedBlockOneLayer", damaged_in_the_middle(), 2000, 2001, 1, 1,
     "the file holds 2 layers per month (blocks 1-2 are 2000-01); the run was given 1",
     two_layers_shown},
    {"DamagedLastBlockOneLayer",
     [] {
       std::string bytes = two_layer_file();
       bytes.replace(47 * block_bytes + 8, 4, float_records({11}));
       return bytes;
     }(),
     2000, 2001, 1, 3, "",
     "The block headers agree with no layer count: block 48 is 2001-11, where 2 layers per "
     "month would put 2001-12."},
    {"CutInsideBlock25", two_layer_file().substr(0, 24 * block_bytes + 12), 2000, 2001, 2, 2,
     "the file ends 12 bytes into block 25 of 48; the run needs block 48 (2001-12, layer 2); the "
     "year 2000 can be exported from it with 2 layers per month",
     "The file ends 12 bytes into block 25 of 48, so it is cut; the year 2000 can be exported "
     "from it with 2 layers per month."},
    {"CutAfterBlock30", two_layer_file().substr(0, 30 * block_bytes), 2001, 2001, 2, 2,
     "the file ends after block 30 of 48; the run needs block 48 (2001-12, layer 2); the year "
     "2000 can be exported from it with 2 layers per month",
     "The file ends after block 30 of 48, so it is cut; the year 2000 can be exported from it "
     "with 2 layers per month."},
    {"CutAfterTheYearsAsked", two_layer_file().substr(0, 24 * block_bytes + 12), 2000, 2000, 2, 0,
     "",
     "The file ends 12 bytes into block 25 of 48, so it is cut; the year 2000 can be exported "
     "from it with 2 layers per month."},
    // Years the file does not hold, found before the first grid.
    {"YearsPastTheEnd", two_layer_file(), 2001, 2003, 2, 2,
     "the run asks for the years 2001 to 2003, and with 2 layers per month the file holds the "
     "years 2000 to 2001",
     two_layers_shown},
    {"YearsBeforeTheFile", two_layer_file(), 1995, 1996, 2, 2,
     "the run asks for the years 1995 to 1996, and with 2 layers per month the file holds the "
     "years 2000 to 2001",
     two_layers_shown},
    {"YearsAroundTheFile", two_layer_file(), 1999, 2001, 2, 2,
     "the run asks for the years 1999 to 2001, and with 2 layers per month the file holds the "
     "years 2000 to 2001",
     two_layers_shown},
    {"CutAndThreeLayers", two_layer_file().substr(0, 24 * block_bytes + 12), 2000, 2001, 3, 1,
     "the file holds 2 layers per month (blocks 1-2 are 2000-01); the run was given 3",
     two_layers_shown},
    // Moved here from the block reader's refused reads: a file cut inside its
    // second block, and one ending in a partial record.
    {"FileCutInsideTheSecondBlock", float_records({2, 2000, 1, 0.25f, 12.5f, 2, 2000, 2, 0.5f}),
     2000, 2000, 1, 2,
     "the file ends 16 bytes into block 2; the run needs block 12 (2000-12, layer 1); no whole "
     "year can be exported from it",
     "The block headers agree with no layer count: the file holds a single whole block."},
    {"FileEndsWithAPartialRecord",
     float_records({2, 2000, 1, 0.25f, 12.5f, 2, 2000, 2, 0.5f}) + "xyz", 2000, 2000, 1, 2,
     "the file ends 19 bytes into block 2; the run needs block 12 (2000-12, layer 1); no whole "
     "year can be exported from it",
     "The file ends 19 bytes into block 2, so it is cut; no whole year can be exported from "
     "it."},
};

class LayerCount : public ::testing::TestWithParam<layer_count_case> {};

TEST_P(LayerCount, TheRunAndTheCheckEndAlike) {
  const layer_count_case& c = GetParam();
  model_directory model;
  model.cell_table(two_year_table);
  model.model_output(c.file);
  model.output_to(model.path() / "out");

  const program_result check = model.run(c.first, c.last, c.layers, {"--check"});
  EXPECT_EQ(check.status, c.status) << check.out << check.err;
  EXPECT_NE(check.out.find(std::string(" ") + c.shown + "\r\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("(status " + std::to_string(c.status) + ").\r\n"), std::string::npos)
      << check.out;
  EXPECT_TRUE(model.output_empty());

  const program_result run = model.run(c.first, c.last, c.layers);
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  if (*c.refusal != '\0') {
    // Refused before the first grid: the start-up lines and one line of why.
    EXPECT_EQ(run.out, summary_lines(model.model_output_path(), model.output_root(), c.first,
                                     c.last, c.layers));
    EXPECT_EQ(run.err,
              "rangeasc: " + shown_path(model.model_output_path()) + ": " + c.refusal + "\n");
    EXPECT_TRUE(model.output_empty());
    EXPECT_NE(check.out.find(std::string("before its first grid: ") + c.refusal + " (status "),
              std::string::npos)
        << check.out;
  } else if (c.status != 2) {
    const auto grids = static_cast<std::size_t>(12 * (c.last - c.first + 1) * c.layers);
    EXPECT_EQ(model.grid_files().size(), grids) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerCount, ::testing::ValuesIn(layer_count_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file written under a table of another cell count: one block storing 3
// cells, 24 bytes, under a table of 2 (blocks of 20 bytes). Its length is no
// cut: the run stops at the count, as the block reader does, before its
// first grid, and the check says so.
TEST(LayerCount, FileOfAnotherTableIsNotCalledCut) {
  model_directory model;
  model.cell_table(two_year_table);
  model.model_output(float_records({3, 2000, 1, 0.25f, 12.5f, 7}));
  model.output_to(model.path() / "out");
  const program_result run = model.run(2000, 2000, 1);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, summary_lines(model.model_output_path(), model.output_root(), 2000, 2000, 1) +
                         testing_support::count_disagreement_lines(2, "  3.00000000    "));
  EXPECT_EQ(run.err, "rangeasc: " + shown_path(model.model_output_path()) +
                         ": the block of year 2000, month 1, layer 1 does not hold the 2 cells of "
                         "the cell table; the file and the cell table do not belong together, or "
                         "the layer count is wrong\n");
  EXPECT_TRUE(model.output_empty());
  const program_result check = model.run(2000, 2000, 1, {"--check"});
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_EQ(check.out.find("so it is cut"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(" Verdict: the run would stop before its first grid: the block of year "
                           "2000, month 1, layer 1 has the stored count 3, not the cell table's "
                           "2 (status 1).\r\n"),
            std::string::npos)
      << check.out;
  EXPECT_TRUE(model.output_empty());
}

}  // namespace
