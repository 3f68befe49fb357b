// Whole-program tests of the summary (--summary FILE): its lines byte for
// byte, read back by Python's csv module (and pandas where it is
// installed), and a run that does not read every block leaves an older
// summary as it was and nothing beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/model_directory.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::model_directory;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::write_file;

constexpr const char* python = "/usr/bin/python3";

// Four cells; January's first layer holds each kind of value once.
class summary_model : public model_directory {
 public:
  summary_model() {
    cell_table("4 2 2 0.0 0.0 2.0 2.0 1.0 2000 2000\n1 1 1 1 1\n2 1 2 1 1\n3 1 1 2 1\n4 1 2 2 1\n");
    model_output(4, 2000, 1, 2, [](int, int month, int layer) -> std::vector<float> {
      if (month == 1 && layer == 1) {
        return {0.25f, -9999.0f, std::numeric_limits<float>::quiet_NaN(),
                -std::numeric_limits<float>::infinity()};
      }
      if (month == 2 && layer == 2) return {-9999.0f, -9999.0f, -9999.0f, -9999.0f};
      return {static_cast<float>(month), 0.0f, 1.0e-7f, 3.0f * static_cast<float>(layer)};
    });
    output_to(path());
  }
  std::string summary() const { return (path() / "summary.csv").string(); }
};

TEST(SummaryProgram, OneLinePerBlockThatAReaderNotOursReads) {
  summary_model model;
  const program_result result =
      model.run(2000, 2000, 2, {"--full-grid", "--summary", model.summary()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string csv = read_file(model.summary());
  EXPECT_TRUE(csv.starts_with(
      "year,month,layer,cells,with_value,no_data,nan,infinite,minimum,mean,maximum\r\n"
      "2000,1,1,4,1,1,1,1,0.25,0.25,0.25\r\n"
      "2000,1,2,4,4,0,0,0,0,1.7500000250000003,6\r\n"
      "2000,2,1,4,4,0,0,0,0,1.2500000250000003,3\r\n"
      "2000,2,2,4,0,4,0,0,,,\r\n"
      "2000,3,1,4,4,0,0,0,0,1.5000000250000003,3\r\n"))
      << csv;
  EXPECT_TRUE(csv.ends_with("2000,12,2,4,4,0,0,0,0,4.500000025,12\r\n")) << csv;

  const char* const reader = R"(
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="")))
print(len(rows), rows[0]["nan"], rows[0]["infinite"], rows[3]["mean"] == "", rows[-1]["maximum"])
try:
    import pandas
except ImportError:
    sys.exit(0)
table = pandas.read_csv(sys.argv[1])
print(table.shape, table.groupby("layer")["with_value"].sum().tolist(), table["mean"].isna().sum())
)";
  ASSERT_TRUE(fs::exists(python));
  const program_result read = run_program(python, {"-c", reader, model.summary()});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(read.out.starts_with("24 1 1 True 12\n")) << read.out;
  if (read.out.find('(') != std::string::npos) {
    EXPECT_EQ(read.out, "24 1 1 True 12\n(24, 11) [45, 44] 1\n");
  }
}

TEST(SummaryProgram, RunThatDoesNotCompleteLeavesTheOlderSummary) {
  summary_model model;
  write_file(model.summary(), "an older summary");
  // Years the model output file does not hold: a failure at the first.
  EXPECT_EQ(model.run(2000, 2001, 2, {"--summary", model.summary()}).status, 2);
  EXPECT_EQ(read_file(model.summary()), "an older summary");
  fs::remove(model.summary());
  EXPECT_EQ(model.run(2000, 2001, 2, {"--summary", model.summary()}).status, 2);
  EXPECT_FALSE(fs::exists(model.summary()));
  // No temporary left: ".summary.csv.rangeasc-<16 hex digits>.partial".
  for (const auto& entry : fs::directory_iterator(model.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.find(".rangeasc-") != std::string::npos || name.ends_with(".partial"))
        << entry.path();
  }
  // A summary that is an input is refused before the first grid.
  const program_result input =
      model.run(2000, 2000, 2, {"--summary", model.model_output_file().string()});
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(input.out.find("Exporting layer"), std::string::npos);
}

}  // namespace
