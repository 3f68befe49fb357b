// Whole-program tests of the summary (--summary FILE): its lines byte for
// byte, read back by Python's csv module (and pandas where it is
// installed), and a run that does not read every block leaves an older
// summary as it was and nothing beside it. With --summary-by, each group's
// lines against a straight computation from the run's own grids.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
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

// Another run writing the summary holds a lock on its temporary: the check
// foresees the refusal, and the run stops before its first grid, leaving the
// other run's temporary as it is.
TEST(SummaryProgram, SummaryAnotherRunWritesIsRefusedAndForeseen) {
  summary_model model;
  const fs::path temporary = model.path() / ".summary.csv.rangeasc-0123456789abcdef.partial";
  write_file(temporary, "being written");
  const int held = ::open(temporary.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);
  const program_result check = model.run(2000, 2000, 2, {"--summary", model.summary(), "--check"});
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_NE(check.out.find(model.summary() + " is being written by another run"), std::string::npos)
      << check.out;
  const program_result run = model.run(2000, 2000, 2, {"--summary", model.summary()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rangeasc: cannot create " + model.summary() +
                         ": the file is being written by another run\n");
  EXPECT_EQ(run.out.find("Exporting layer"), std::string::npos) << run.out;
  ::close(held);
  EXPECT_EQ(read_file(temporary), "being written");
  EXPECT_FALSE(fs::exists(model.summary()));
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

// Ten cells of a 4 by 3 grid, listed out of order, with zones and range
// types interleaved, negative, zero and repeated: {number, zone, X, Y,
// range type}. Their values are quarters, which a grid's text holds
// exactly; zone -1 has no value in February.
struct table_cell {
  int number, zone, x, y, range_type;
};
const table_cell grouped_cells[] = {
    {20, 7, 4, 1, 2},  {12, -1, 2, 1, 2}, {13, 0, 3, 1, -5}, {14, 3, 1, 2, 0}, {11, 3, 1, 1, 2},
    {15, -1, 2, 2, 2}, {16, 7, 3, 2, -5}, {17, 0, 1, 3, 0},  {18, 3, 2, 3, 0}, {19, -1, 3, 3, 0},
};

class grouped_model : public model_directory {
 public:
  grouped_model() {
    std::string table = "10 4 3 0.0 0.0 4.0 3.0 1.0 2000 2000\n";
    for (const table_cell& cell : grouped_cells) {
      table += std::to_string(cell.number) + " " + std::to_string(cell.zone) + " " +
               std::to_string(cell.x) + " " + std::to_string(cell.y) + " " +
               std::to_string(cell.range_type) + "\n";
    }
    cell_table(table);
    model_output(10, 2000, 1, 2, [](int, int month, int layer) {
      std::vector<float> values;
      for (int i = 0; i < 10; ++i) {
        const bool empty =
            (i * 7 + month + layer) % 4 == 0 || (month == 2 && grouped_cells[i].zone == -1);
        values.push_back(empty ? -9999.0f : static_cast<float>(i * month - 13 * layer) / 4.0f);
      }
      return values;
    });
    output_to(path());
  }
  std::string summary() const { return (path() / "summary.csv").string(); }
};

// A grid's values at the cells' positions, in table order: row Y of the
// cell table is the grid's data line Y.
std::vector<float> values_at_cells(const std::string& grid) {
  std::istringstream lines(grid);
  std::string line;
  for (int header = 0; header < 6; ++header) std::getline(lines, line);
  std::vector<std::vector<float>> rows;
  while (std::getline(lines, line)) {
    std::istringstream items(line);
    std::vector<float> row;
    std::string item;
    while (items >> item) row.push_back(std::strtof(item.c_str(), nullptr));
    rows.push_back(row);
  }
  std::vector<float> values;
  for (const table_cell& cell : grouped_cells) {
    values.push_back(rows.at(cell.y - 1).at(cell.x - 1));
  }
  return values;
}

std::string shortest(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}
std::string shortest(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

struct grouping_case {
  const char* name;
  const char* keys;
  bool by_zone;
  bool by_range_type;
  const char* key_columns;
};

class SummaryByProgram : public ::testing::TestWithParam<grouping_case> {};

TEST_P(SummaryByProgram, EachGroupAgreesWithItsCellsInTheGrids) {
  const grouping_case& c = GetParam();
  grouped_model model;
  const program_result result = model.run(
      2000, 2000, 2, {"--full-grid", "--summary", model.summary(), "--summary-by", c.keys});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::string expected = std::string("year,month,layer,") + c.key_columns +
                         ",cells,with_value,no_data,nan,infinite,minimum,mean,maximum\r\n";
  for (int month = 1; month <= 12; ++month) {
    for (int layer = 1; layer <= 2; ++layer) {
      const std::vector<float> values = values_at_cells(model.grid(2000, month, layer));
      std::map<std::pair<int, int>, std::vector<float>> gathered;
      for (std::size_t i = 0; i < values.size(); ++i) {
        const table_cell& cell = grouped_cells[i];
        gathered[{c.by_zone ? cell.zone : 0, c.by_range_type ? cell.range_type : 0}].push_back(
            values[i]);
      }
      for (const auto& [key, group] : gathered) {
        expected += "2000," + std::to_string(month) + "," + std::to_string(layer) + ",";
        if (c.by_zone) expected += std::to_string(key.first) + ",";
        if (c.by_range_type) expected += std::to_string(key.second) + ",";
        std::vector<float> numbers;
        for (const float v : group) {
          if (v != -9999.0f) numbers.push_back(v);
        }
        expected += std::to_string(group.size()) + "," + std::to_string(numbers.size()) + "," +
                    std::to_string(group.size() - numbers.size()) + ",0,0,";
        if (numbers.empty()) {
          expected += ",,\r\n";
          continue;
        }
        double sum = 0;
        for (const float v : numbers) sum += v;
        expected += shortest(*std::min_element(numbers.begin(), numbers.end())) + "," +
                    shortest(sum / static_cast<double>(numbers.size())) + "," +
                    shortest(*std::max_element(numbers.begin(), numbers.end())) + "\r\n";
      }
    }
  }
  EXPECT_EQ(read_file(model.summary()), expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, SummaryByProgram,
                         ::testing::Values(grouping_case{"Zone", "zone", true, false, "zone"},
                                           grouping_case{"RangeType", "range-type", false, true,
                                                         "range_type"},
                                           grouping_case{"ZoneAndRangeType", "zone,range-type",
                                                         true, true, "zone,range_type"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Refused before anything is read, status 1; and the check foresees the
// lines and bytes of each group.
TEST(SummaryByProgram, RefusalsAndTheCheck) {
  grouped_model model;
  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{"--summary-by", "zone"}, "rangeasc: --summary-by needs --summary FILE\n"},
      {{"--summary", "s.csv", "--summary-by", "zones"},
       "rangeasc: --summary-by: \"zones\" should be zone, range-type or zone,range-type\n"},
      {{"--summary", "s.csv", "--summary-by", "range-type,zone"},
       "rangeasc: --summary-by: \"range-type,zone\" should be zone, range-type or "
       "zone,range-type\n"},
  };
  for (const auto& [options, err] : refused) {
    const program_result run = model.run(2000, 2000, 2, options);
    EXPECT_EQ(run.status, 1) << err;
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(model.grid_files().empty());

  const program_result check =
      model.run(2000, 2000, 2,
                {"--check", "--full-grid", "--summary", model.summary(), "--summary-by", "zone"});
  ASSERT_EQ(check.status, 0) << check.err;
  // Zones -1, 0, 3 and 7: keys of 3, 2, 2 and 2 characters ahead of each
  // line's 120, for 24 grids, after the heading.
  const std::string heading =
      "year,month,layer,zone,cells,with_value,no_data,nan,infinite,minimum,mean,maximum\r\n";
  const std::size_t bytes = heading.size() + 24 * (4 * 120 + 9);
  EXPECT_NE(check.out.find("Summary the run would write: " + model.summary() +
                           ", 96 lines (4 groups a grid), at most about " + std::to_string(bytes) +
                           " bytes; "),
            std::string::npos)
      << check.out;
  EXPECT_FALSE(fs::exists(model.summary()));
}

}  // namespace
