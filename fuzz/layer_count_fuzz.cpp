// Fuzz target: the layer count read from the block headers and the verdict
// before the first grid. The first four bytes choose the cell count (0 to 3),
// the run's layer count (1 to 4), its last year and the cell table's last
// year; the rest is the model output file, held in memory. A count shown must
// be one the headers looked at really show; a refusal must be one the file
// proves; no header beyond the whole blocks is read, and only a few are.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "input/layer_count.h"

namespace {

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "layer count: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  cell_table table;
  table.r_cell_cnt = data[0] % 4;
  table.first_year = 2000;
  table.last_year = 2000 + data[3] % 3;
  run_settings settings;
  settings.layers = data[1] % 4 + 1;
  settings.start_year = 2000;
  settings.end_year = 2000 + data[2] % 3;
  const std::uint8_t* file = data + 4;
  const std::size_t length = size - 4;
  const model_output_survey survey = survey_model_output(length, table.r_cell_cnt);
  const std::uint64_t block_records = survey.block_bytes / 4;

  auto header = [&](std::uint64_t block) {
    const std::uint64_t first = block * block_records;
    using fuzz_support::little_endian_float;
    return stored_header{little_endian_float(file, first), little_endian_float(file, first + 1),
                         little_endian_float(file, first + 2)};
  };
  std::uint64_t reads = 0;
  const layer_count_finding shown =
      infer_layer_count(survey.whole_blocks, table.r_cell_cnt, [&](std::uint64_t block) {
        if (block >= survey.whole_blocks) broken("a header beyond the whole blocks was read");
        ++reads;
        return std::optional<stored_header>(header(block));
      });
  if (reads > layer_search_blocks + 4) broken("too many headers read");
  if (shown.evidence.empty()) broken("no evidence and no reason");

  const std::uint64_t layers = static_cast<std::uint64_t>(shown.layers);
  if (shown.layers > 0) {
    // Blocks 1 to L share block 1's January; block L + 1 is the next month;
    // the last whole block lies where L puts it.
    const stored_header first = header(0);
    if (static_cast<double>(first.month) != 1 ||
        static_cast<double>(first.year) != static_cast<double>(shown.first_year)) {
      broken("block 1 is not the January shown");
    }
    for (std::uint64_t block = 0; block < layers; ++block) {
      const stored_header read = header(block);
      if (read.year != first.year || read.month != 1) broken("a first-month block differs");
      if (static_cast<double>(read.count) != table.r_cell_cnt) broken("a count differs");
    }
    const stored_header next = header(layers);
    if (static_cast<double>(next.month) != 2 || next.year != first.year) {
      broken("the block after the first month is not February");
    }
    const std::uint64_t last = survey.whole_blocks - 1;
    const std::uint64_t months = last / layers;
    const stored_header read = header(last);
    const std::int64_t year =
        std::int64_t{shown.first_year} + static_cast<std::int64_t>(months / 12);
    if (static_cast<double>(read.year) != static_cast<double>(year) ||
        static_cast<double>(read.month) != static_cast<double>(months % 12 + 1)) {
      broken("the last whole block is not where the count puts it");
    }
  }

  const layer_count_verdict verdict = judge_layer_count(settings, table, survey, shown);
  const file_cut cut = find_cut(survey, shown, table.first_year, table.last_year);
  const std::uint64_t last_needed =
      static_cast<std::uint64_t>(settings.end_year - table.first_year + 1) * 12 *
      static_cast<std::uint64_t>(settings.layers);
  switch (verdict.what) {
    case layer_count_verdict::kind::wrong_count:
      if (shown.layers == 0 || shown.layers == settings.layers || shown.first_year != 2000 ||
          verdict.status != 1) {
        broken("a count refused that the headers do not prove wrong");
      }
      break;
    case layer_count_verdict::kind::cut:
      if (!cut.cut || last_needed <= survey.whole_blocks || verdict.status != 2) {
        broken("a run refused as cut that reaches no cut");
      }
      break;
    case layer_count_verdict::kind::years_not_held:
      if ((settings.start_year >= table.first_year && last_needed <= survey.whole_blocks) ||
          verdict.status != 2) {
        broken("a run refused for years the file holds");
      }
      break;
    case layer_count_verdict::kind::go_on:
      if (shown.layers > 0 && shown.first_year == 2000 && shown.layers != settings.layers) {
        broken("a count the headers prove wrong went on");
      }
      if (cut.cut && last_needed > survey.whole_blocks) broken("a cut the run reaches went on");
      if (settings.start_year < table.first_year || last_needed > survey.whole_blocks) {
        broken("a run went on that needs a block the file does not hold");
      }
      break;
  }
  if (cut.cut && cut.text().empty()) broken("a cut without words");
  return 0;
}
