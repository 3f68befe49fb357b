// Fuzz target: the block reader and the grid export. The input is the whole
// model output file, read against a small fixed cell table (a 4 by 2 window,
// two cells on one position, one cell outside the window) for a few years,
// months and layers, the first of them before the file's first year. Each
// grid must come out exactly as the file's block says, or end the run in the
// way the file's length and the block's stored count call for, leaving a grid
// file of the six header lines only.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "base/run_record.h"
#include "base/run_settings.h"
#include "cells/cell_table.h"
#include "cells/range_cells.h"
#include "export/grid_export.h"
#include "export/output.h"
#include "fuzz_support.h"
#include "run/command_line.h"
#include "support/fixtures.h"
#include "textio/real_item.h"

namespace {

// The worked example's grid: columns 1 to 4 and rows 1 to 2 are the window,
// so every grid file opens with the worked example's six header lines.
// Cell 3 shares cell 1's position and wins it; cell 4 lies outside.
constexpr const char* cell_table_text =
    "5 4 2 10.0 20.0 12.0 21.0 0.5 2000 2001\n"
    "11 1 2 1 1\n"
    "12 1 4 2 1\n"
    "13 1 2 1 1\n"
    "14 1 9 9 1\n"
    "15 1 1 2 1\n";
constexpr int cell_count = 5;
constexpr int first_year = 2000;
constexpr int layers = 2;
constexpr int window_columns = 4;
constexpr int window_rows = 2;
// Window column and row of each cell, or -1 outside the window.
constexpr int cell_column[cell_count] = {1, 3, 1, -1, 0};
constexpr int cell_row[cell_count] = {0, 1, 0, -1, 1};

struct position {
  int year, month, layer;
};
constexpr position positions[] = {
    {1999, 12, 2}, {2000, 1, 1}, {2000, 1, 2}, {2000, 2, 1}, {2000, 12, 2}, {2001, 1, 1},
};

std::string directory;  // host path, ends in '/'
run_settings settings;  // as the command line leaves them
cell_table loaded;      // the cell table, loaded once

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "model output: %s\n", what.c_str());
  std::abort();
}

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  fuzz_support::write_whole_file(path, reinterpret_cast<const char*>(data), size);
}

std::string file_content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Record number (from 1) of the model output file.
float record(const std::uint8_t* data, std::int64_t number) {
  return fuzz_support::little_endian_float(data, static_cast<std::uint64_t>(number - 1));
}

enum class ending { complete, stopped, failed };

struct expectation {
  ending how;
  std::int64_t first_record;  // the block's count record
};

// What the file's length and the block's stored count call for.
expectation expected_ending(const std::uint8_t* data, std::size_t size, const position& at) {
  const std::int64_t block =
      ((std::int64_t{at.year} - first_year) * 12 + (at.month - 1)) * layers + (at.layer - 1);
  const std::int64_t first = block * (cell_count + 3) + 1;
  const auto whole_records = static_cast<std::int64_t>(size / 4);
  if (first < 1 || first + 2 > whole_records) return {ending::failed, first};
  if (static_cast<double>(record(data, first)) != cell_count) return {ending::stopped, first};
  if (first + 2 + cell_count > whole_records) return {ending::failed, first};
  return {ending::complete, first};
}

std::string expected_grid(const std::uint8_t* data, std::int64_t first) {
  float window[window_rows][window_columns];
  for (auto& row : window) {
    for (float& value : row) value = -9999.0f;
  }
  for (int i = 0; i < cell_count; ++i) {
    if (cell_column[i] < 0) continue;
    window[cell_row[i]][cell_column[i]] = record(data, first + 3 + i);
  }
  std::string grid = testing_support::worked_example_header;
  for (const auto& row : window) {
    for (const float value : row) {
      char item[textio::real_item_width];
      textio::write_real_item(item, value);
      grid += ' ';
      grid.append(item, sizeof item);
      grid += "  ";
    }
    grid += "\r\n";
  }
  return grid;
}

void export_one(run_record& record, const position& at, const std::uint8_t* data,
                std::size_t size) {
  block_position block;
  block.year = at.year;
  block.month = at.month;
  block.layer = at.layer;
  get_month_string(at.month, block.month_string);
  const std::string grid_path = directory + "grid_" + std::to_string(at.year) + "_" +
                                block.month_string + "_" + std::to_string(at.layer) + ".asc";
  const expectation expected = expected_ending(data, size, at);
  const std::string where = grid_path + ": ";
  ending how = ending::complete;
  try {
    const auto outputs = make_outputs(settings, loaded, record);
    std::vector<float> values;
    export_month(settings, loaded, record, outputs, block, values);
  } catch (const run_end::orderly_stop& stop) {
    if (stop.status != run_end::exit_stopped) broken(where + "a stop with another status");
    how = ending::stopped;
  } catch (const run_end::unhandled_failure& failure) {
    if (failure.file != settings.in_path + "out.bin") {
      broken(where + "a failure naming " + failure.file);
    }
    how = ending::failed;
  }
  if (how != expected.how) broken(where + "the run ended otherwise than the file calls for");
  const std::string grid = file_content(grid_path);
  const std::string wanted = how == ending::complete ? expected_grid(data, expected.first_record)
                                                     : testing_support::worked_example_header;
  if (grid != wanted) broken(where + "the grid file holds\n" + grid + "\ninstead of\n" + wanted);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_console();
  directory = fuzz_support::scratch_directory("model-output-fuzz");
  const std::string table = cell_table_text;
  write_bytes(directory + cell_table_file_name, reinterpret_cast<const std::uint8_t*>(table.data()),
              table.size());
  const std::string system_directory = directory.substr(0, directory.size() - 1) + "\\";
  settings.in_path = system_directory;
  settings.file_name = "out.bin";
  settings.out_path_root = system_directory + "grid";
  settings.start_year = first_year;
  settings.end_year = first_year + 1;
  settings.layers = layers;
  load_range_cells(settings, loaded);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_bytes(directory + "out.bin", data, size);
  // A fresh run record per input, as a run starts from its own.
  run_record record;
  for (const position& at : positions) export_one(record, at, data, size);
  return 0;
}
