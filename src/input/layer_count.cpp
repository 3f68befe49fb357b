/*
 * Works out from a model output file's block headers how many layers make up a month, and checks a
 * run's settings against that. Blocks go layer by layer within a month, so the number of blocks
 * before the date first changes is the layer count. read_layer_count lends its header_reader to
 * infer_layer_count, which accepts any source of headers. judge_layer_count and
 * describe_layer_count take the resulting finding, and find_cut tells where a short file ends. A
 * finding with 0 layers carries the reason as its evidence. Block indexes start at 0 in the
 * reading code and at 1 in messages.
 */
#include "input/layer_count.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/run_end.h"
#include "platform/platform.h"

namespace {

// A stored header value as a person reads it: 2000, 2000.5, NaN.
std::string stored_text(float value) {
  if (std::isnan(value)) return "NaN";
  char digits[32];
  // Gives the shortest text that reads back as the same float, so 2000.0f shows as 2000, whatever
  // the locale.
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// A stored year and month as one date, 2000-01, when the month is one;
// otherwise both as stored: "year 2000, month 0", "year 2000, month 13.5".
std::string stored_date(float year, float month) {
  // NaN fails both comparisons, so it is shown as stored and never as a date.
  const bool a_month = month >= 1 && month <= 12 && std::trunc(month) == month;
  if (!a_month) {
    // -0.0 is the month 0, not a sign before it.
    return "year " + stored_text(year) + ", month " + stored_text(month == 0 ? 0.0f : month);
  }
  // A month that passed the test is 1 to 12, so its text has one or two digits and one zero is
  // padding enough.
  const std::string shown_month = stored_text(month);
  return stored_text(year) + "-" + (shown_month.size() == 1 ? "0" : "") + shown_month;
}

std::string date_text(std::int64_t year, std::int64_t month) {
  return std::to_string(year) + "-" + (month < 10 ? "0" : "") + std::to_string(month);
}

// Compared as doubles because a float cannot hold every 32-bit integer: 16777217 would round to
// 16777216 and match it wrongly. NaN equals nothing.
bool is(float stored, std::int64_t expected) {
  return static_cast<double>(stored) == static_cast<double>(expected);
}

// A whole number that the 32-bit years of the run can hold.
bool whole_year(float stored) {
  // The limit of 1e9 also leaves room below 2^31 for the years counted on from this one.
  return std::isfinite(stored) && std::trunc(stored) == stored && std::abs(stored) < 1e9f;
}

// Takes block numbers as shown to people, counted from 1.
std::string block_range(std::uint64_t first, std::uint64_t last) {
  return first == last ? "block " + std::to_string(first)
                       : "blocks " + std::to_string(first) + "-" + std::to_string(last);
}

std::string layers_text(std::int64_t layers) {
  return std::to_string(layers) + (layers == 1 ? " layer" : " layers");
}

layer_count_finding none(std::string why) { return {0, 0, std::move(why)}; }

// The year and month that layers per month from first_year put in block b.
struct expected_date {
  std::int64_t year;
  std::int64_t month;
};
// block counts from 0 and layers must be at least 1. With 3 layers from 2000, block 37 is 37 / 3 =
// 12 months on: 2001-01.
expected_date date_of_block(std::uint64_t block, std::int32_t layers, std::int64_t first_year) {
  const std::uint64_t months = block / static_cast<std::uint64_t>(layers);
  return {first_year + static_cast<std::int64_t>(months / 12),
          static_cast<std::int64_t>(months % 12) + 1};
}

// Reads the three header records of each block straight from the file.
class header_reader {
 public:
  header_reader(const std::string& path, std::uint64_t block_bytes)
      : path_(path), block_bytes_(block_bytes) {
    // The constructor cannot return a failure, so it is kept in open_; ask is_open before the
    // first read.
    open_ = file_.open(path);
  }
  bool is_open() const { return open_; }
  const std::string& error() const { return file_.error(); }
  // Takes a block index from 0. A read of fewer than 12 bytes gives no header, not a partly filled
  // one.
  std::optional<stored_header> operator()(std::uint64_t block) {
    run_end::end_if_interrupted([this] { return run_end::while_reading(path_); });
    unsigned char bytes[12];
    if (file_.read_at(block * block_bytes_, bytes, sizeof bytes) != sizeof bytes) {
      return std::nullopt;
    }
    float values[3];
    for (int k = 0; k < 3; ++k) {
      // Stored least significant byte first, whatever the host's order.
      const std::uint32_t bits =
          std::uint32_t{bytes[4 * k]} | std::uint32_t{bytes[4 * k + 1]} << 8 |
          std::uint32_t{bytes[4 * k + 2]} << 16 | std::uint32_t{bytes[4 * k + 3]} << 24;
      // Copies the bit pattern; a cast would convert the integer's value instead. The bytes 00 00
      // FA 44 make 0x44FA0000, which is 2000.0f.
      std::memcpy(&values[k], &bits, 4);
    }
    return stored_header{values[0], values[1], values[2]};
  }

 private:
  platform::input_file file_;
  std::string path_;
  std::uint64_t block_bytes_;
  bool open_ = false;
};

}  // namespace

// Asks header_of for no block at or past whole_blocks. It gives a count only when every header it
// read fits it; the first misfit ends the search with a reason.
layer_count_finding infer_layer_count(
    std::uint64_t whole_blocks, std::int32_t r_cell_cnt,
    const std::function<std::optional<stored_header>(std::uint64_t block)>& header_of) {
  if (r_cell_cnt < 0) return none("the cell table's cell count is below zero");
  // A single block cannot show a change of date, and the change is what gives the count.
  if (whole_blocks < 2) {
    return none(whole_blocks == 0 ? "the file holds no whole block"
                                  : "the file holds a single whole block");
  }
  // Each header read, checked for the table's count.
  std::string failure;
  // Fails both for a block that cannot be read and for a foreign count, leaving the reason in
  // failure, so each caller just returns none(failure).
  auto header = [&](std::uint64_t block) -> std::optional<stored_header> {
    const std::optional<stored_header> read = header_of(block);
    if (!read) {
      failure = "block " + std::to_string(block + 1) + " cannot be read";
    } else if (!is(read->count, r_cell_cnt)) {
      failure = "block " + std::to_string(block + 1) + " has the stored count " +
                stored_text(read->count) + ", not the cell table's " + std::to_string(r_cell_cnt);
      return std::nullopt;
    }
    return read;
  };
  const std::optional<stored_header> first = header(0);
  if (!first) return none(failure);
  // date_of_block counts whole months from a January, so a file that starts elsewhere in the year
  // cannot be checked against it.
  if (!whole_year(first->year) || !is(first->month, 1)) {
    return none("block 1 is " + stored_date(first->year, first->month) + ", not a January");
  }
  const auto first_year = static_cast<std::int64_t>(first->year);
  // The first block whose year or month is not block 1's.
  const std::uint64_t reach = std::min(whole_blocks, layer_search_blocks);
  // 0 can stand for not found, because the search starts at block 1; a change ends the loop.
  std::uint64_t change = 0;
  for (std::uint64_t block = 1; block < reach && change == 0; ++block) {
    const std::optional<stored_header> read = header(block);
    if (!read) return none(failure);
    if (read->year != first->year || read->month != first->month) change = block;
  }
  if (change == 0) {
    return none(block_range(1, reach) + " all hold " + stored_date(first->year, first->month));
  }
  // The index of the first block of the second month equals the number of blocks before it: if
  // blocks 0, 1 and 2 share a date and block 3 differs, there are 3 layers.
  const auto layers = static_cast<std::int32_t>(change);
  // Every later block looked at must lie where this count puts it.
  const std::uint64_t confirming[] = {change, 2 * change - 1, whole_blocks / 2, whole_blocks - 1};
  for (const std::uint64_t block : confirming) {
    // A file that ends within its second month has no block 2 * change - 1; the others still
    // confirm.
    if (block >= whole_blocks) continue;
    const std::optional<stored_header> read = header(block);
    if (!read) return none(failure);
    const expected_date expected = date_of_block(block, layers, first_year);
    if (!is(read->year, expected.year) || !is(read->month, expected.month)) {
      return none("block " + std::to_string(block + 1) + " is " +
                  stored_date(read->year, read->month) + ", where " + layers_text(layers) +
                  " per month would put " + date_text(expected.year, expected.month));
    }
  }
  // One full month on, so this is the February of the first year. The evidence then reads "blocks
  // 1-3: 2000-01, block 4: 2000-02".
  const expected_date next = date_of_block(change, layers, first_year);
  return {layers, static_cast<std::int32_t>(first_year),
          block_range(1, change) + ": " + date_text(first_year, 1) + ", block " +
              std::to_string(change + 1) + ": " + date_text(next.year, next.month)};
}

layer_count_finding read_layer_count(const std::string& path, const model_output_survey& survey,
                                     std::int32_t r_cell_cnt) {
  run_end::active_call call("read_layer_count");
  // A header takes 12 bytes; in a shorter block it would run into the next one.
  if (survey.block_bytes < 12) return none("the blocks are too short for a header");
  header_reader reader(path, survey.block_bytes);
  if (!reader.is_open()) return none("the file cannot be opened: " + reader.error());
  // Passed by reference because std::function would otherwise need its own copy of the reader and
  // its file.
  layer_count_finding found = infer_layer_count(survey.whole_blocks, r_cell_cnt, std::ref(reader));
  // Block 1's count is read even where the file holds no whole block.
  if (const std::optional<stored_header> first = reader(0)) {
    found.block_1_count = is(first->count, r_cell_cnt) ? layer_count_finding::first_count::tables
                                                       : layer_count_finding::first_count::another;
  }
  return found;
}

// Reads like "the file ends 400 bytes into block 38 of 72"; the total is left out when
// blocks_needed is 0, which means unknown.
std::string file_cut::text() const {
  std::string text = bytes_into > 0 ? "the file ends " + std::to_string(bytes_into) +
                                          " bytes into block " + std::to_string(block)
                                    : "the file ends after block " + std::to_string(block);
  if (blocks_needed > 0) text += " of " + std::to_string(blocks_needed);
  return text;
}

file_cut find_cut(const model_output_survey& survey, const layer_count_finding& shown,
                  std::int32_t first_year, std::int32_t last_year) {
  file_cut found;
  // Headers with another count do not belong to this table, so the survey's blocks say nothing
  // about a cut.
  if (shown.block_1_count == layer_count_finding::first_count::another) return found;
  // Only a count shown by the headers, whose years are the table's, says
  // how many blocks the table's years need.
  if (shown.layers > 0 && shown.first_year == first_year && last_year >= first_year) {
    // Widened to 64 bits before the subtraction. The years 2000 to 2001 with 3 layers need 2 * 12
    // * 3 = 72 blocks.
    found.blocks_needed = static_cast<std::uint64_t>(std::int64_t{last_year} - first_year + 1) *
                          12 * static_cast<std::uint64_t>(shown.layers);
  }
  // Bytes after the last whole block prove a cut even when the number of blocks needed is unknown;
  // they belong to the block after it.
  if (survey.trailing_bytes > 0) {
    found.cut = true;
    found.block = survey.whole_blocks + 1;
    found.bytes_into = survey.trailing_bytes;
  } else if (survey.whole_blocks < found.blocks_needed) {
    found.cut = true;
    found.block = survey.whole_blocks;
  }
  // A file longer than the table's years would read "block 80 of 72", so the total is dropped.
  if (found.block > found.blocks_needed) found.blocks_needed = 0;
  return found;
}

std::string years_held_text(const model_output_survey& survey, std::int32_t layers,
                            std::int32_t first_year) {
  const std::uint64_t years = survey.years_held(layers);
  if (years == 0) return "no whole year";
  // The last year is inclusive: 3 years from 2000 end in 2002.
  const std::int64_t last = std::int64_t{first_year} + static_cast<std::int64_t>(years) - 1;
  return years == 1 ? "the year " + std::to_string(first_year)
                    : "the years " + std::to_string(first_year) + " to " + std::to_string(last);
}

std::string usable_years(const model_output_survey& survey, std::int32_t layers,
                         std::int32_t first_year) {
  if (survey.years_held(layers) == 0) return "no whole year can be exported from it";
  return years_held_text(survey, layers, first_year) + " can be exported from it with " +
         layers_text(layers) + " per month";
}

// The default verdict means no objection. A wrong count is judged first, since the block numbers
// worked out after it rest on the run's count.
layer_count_verdict judge_layer_count(const run_settings& settings, const cell_table& table,
                                      const model_output_survey& survey,
                                      const layer_count_finding& shown) {
  layer_count_verdict verdict;
  // The block arithmetic below relies on at least one layer and on years in order, so other
  // settings get no verdict here.
  if (settings.layers < 1 || settings.start_year > settings.end_year) return verdict;
  // A count is proved wrong only by headers whose years are the run's: a
  // file of model years (1, 2, ...) is read as it always was.
  if (shown.layers > 0 && shown.first_year == table.first_year && shown.layers != settings.layers) {
    // With one layer, the range would be a single block and prove nothing; block 2 already being
    // February does.
    const std::string proof = shown.layers == 1
                                  ? "block 1 is " + date_text(shown.first_year, 1) +
                                        ", block 2 is " + date_text(shown.first_year, 2)
                                  : block_range(1, static_cast<std::uint64_t>(shown.layers)) +
                                        " are " + date_text(shown.first_year, 1);
    return {layer_count_verdict::kind::wrong_count, run_end::exit_stopped,
            "the file holds " + layers_text(shown.layers) + " per month (" + proof +
                "); the run was given " + std::to_string(settings.layers)};
  }
  // The run's first and last blocks, counted from 1, located as the run
  // locates them: a block the file does not hold is then certain to be met.
  const std::int64_t first_block =
      (std::int64_t{settings.start_year} - table.first_year) * 12 * settings.layers + 1;
  // For a table from 2000 and a run of 2001 with 3 layers, the first block is 12 * 3 + 1 = 37 and
  // the last (12 + 11) * 3 + 3 = 72.
  const std::int64_t last_block =
      ((std::int64_t{settings.end_year} - table.first_year) * 12 + 11) * settings.layers +
      settings.layers;
  const bool before_the_file = first_block < 1;
  // The sign is tested first: a run wholly before the table gives a negative block, which as
  // unsigned would look far past the end.
  const bool past_the_end =
      last_block > 0 && static_cast<std::uint64_t>(last_block) > survey.whole_blocks;
  if (!before_the_file && !past_the_end) return verdict;
  const file_cut cut = find_cut(survey, shown, table.first_year, table.last_year);
  // A cut explains just a missing end. A run that starts before the table's first year would fail
  // with a complete file too, so it gets the verdict on years below.
  if (cut.cut && !before_the_file) {
    return {layer_count_verdict::kind::cut, run_end::exit_failed,
            cut.text() + "; the run needs block " + std::to_string(last_block) + " (" +
                date_text(settings.end_year, 12) + ", layer " + std::to_string(settings.layers) +
                "); " + usable_years(survey, settings.layers, table.first_year)};
  }
  const std::string held = years_held_text(survey, settings.layers, table.first_year);
  return {layer_count_verdict::kind::years_not_held, run_end::exit_failed,
          "the run asks for the years " + std::to_string(settings.start_year) + " to " +
              std::to_string(settings.end_year) + ", and with " + layers_text(settings.layers) +
              " per month the file holds " + held};
}

std::string describe_layer_count(const layer_count_finding& shown, const cell_table& table) {
  if (shown.layers == 0)
    return "The block headers agree with no layer count: " + shown.evidence + ".";
  std::string text =
      "The block headers show " + layers_text(shown.layers) + " per month (" + shown.evidence + ")";
  // The same comparison keeps judge_layer_count from calling the run's count wrong, so here the
  // difference is only reported.
  if (shown.first_year != table.first_year) {
    text += "; their years begin at " + std::to_string(shown.first_year) +
            ", not at the cell table's " + std::to_string(table.first_year) +
            ", so the run reads the file with the count it is given";
  }
  return text + ".";
}
