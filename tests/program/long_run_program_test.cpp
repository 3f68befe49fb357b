// Whole-program test of splitting a long run by years: grids of different
// years never share a file, so runs over disjoint year ranges may go at once
// and together write exactly what one run over all the years writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::float_records;
using testing_support::program_result;
using testing_support::read_file;
using testing_support::run_rangeasc_exe;
using testing_support::temp_dir;
using testing_support::write_file;

constexpr int first_year = 2000;
constexpr int last_year = 2002;
constexpr int layers = 2;
constexpr int cells = 500;

// A 240 by 240 window (grid files of about 1.1 MB, more than one output
// block) holding 500 cells, and a model output file for the three years.
void write_model(const fs::path& dir) {
  std::string table = std::to_string(cells) + " 240 240 0 0 240 240 1 " +
                      std::to_string(first_year) + " " + std::to_string(last_year) + "\n";
  for (int i = 1; i <= cells; ++i) {
    table += std::to_string(i) + " 1 " + std::to_string(i * 37 % 240 + 1) + " " +
             std::to_string(i * 53 % 240 + 1) + " 1\n";
  }
  write_file(dir / "Rng_Data.vkd", table);
  std::vector<float> records;
  for (int year = first_year; year <= last_year; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int layer = 1; layer <= layers; ++layer) {
        records.insert(records.end(), {static_cast<float>(cells), static_cast<float>(year),
                                       static_cast<float>(month)});
        for (int i = 1; i <= cells; ++i) {
          records.push_back(static_cast<float>(year - first_year) * 100.0f + month * 7.25f +
                            layer * 0.001f + static_cast<float>(i) / 3.0f);
        }
      }
    }
  }
  write_file(dir / "out.bin", float_records(records));
}

std::map<std::string, std::string> grid_files(const fs::path& dir) {
  std::map<std::string, std::string> grids;
  for (const auto& entry : fs::directory_iterator(dir)) {
    grids[entry.path().filename().string()] = read_file(entry.path());
  }
  return grids;
}

// The console lines after the blank line and the summary line that open a run.
std::string progress_lines(const std::string& console) {
  std::size_t at = 0;
  for (int line = 0; line < 2 && at != std::string::npos; ++line) {
    at = console.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  return at == std::string::npos ? std::string() : console.substr(at);
}

TEST(LongRun, DisjointYearRangesAtOnceWriteWhatOneRunWrites) {
  temp_dir dir;
  write_model(dir.path());
  const fs::path whole = dir.path() / "whole";
  const fs::path split = dir.path() / "split";
  fs::create_directory(whole);
  fs::create_directory(split);
  auto arguments = [&](const fs::path& out, int first, int last) {
    return std::vector<std::string>{dir.prefix(),
                                    "out.bin",
                                    (out / "grid").string(),
                                    std::to_string(first),
                                    std::to_string(last),
                                    std::to_string(layers)};
  };

  const program_result one = run_rangeasc_exe(arguments(whole, first_year, last_year));
  ASSERT_EQ(one.status, 0) << one.err;

  program_result early, late;
  std::thread early_run(
      [&] { early = run_rangeasc_exe(arguments(split, first_year, first_year)); });
  late = run_rangeasc_exe(arguments(split, first_year + 1, last_year));
  early_run.join();
  ASSERT_EQ(early.status, 0) << early.err;
  ASSERT_EQ(late.status, 0) << late.err;
  EXPECT_EQ(early.err + late.err, "");

  const auto expected = grid_files(whole);
  EXPECT_EQ(expected.size(), std::size_t{(last_year - first_year + 1) * 12 * layers});
  EXPECT_EQ(grid_files(split), expected);
  EXPECT_EQ(progress_lines(early.out) + progress_lines(late.out), progress_lines(one.out));
  // One progress line of 69 characters and CR LF per grid.
  EXPECT_EQ(progress_lines(one.out).size(), expected.size() * 71);
}

}  // namespace
