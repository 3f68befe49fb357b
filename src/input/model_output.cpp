/*
 * Turns a year, month and layer into a record number, reads records through one refillable buffer
 * and compares a block's header with what the run expects. A run opens a reader, reads and judges
 * the header, takes the cell values piece by piece and closes the reader. The reader's next_record
 * and buffer fields carry the position from one step to the next, so that order must be kept.
 * Record numbers count from 1 and become byte offsets only at the file read. The survey works from
 * the length alone, and first_block_values uses its own file handle, returning nothing where the
 * reader would end the run.
 */
#include "input/model_output.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "textio/text_record.h"

namespace {

// Must equal the size of a float, since records are read straight into the float buffer.
// first_block_values writes the same size as a plain 4.
constexpr std::uint64_t record_bytes = 4;
// Beyond every file (2^64 bytes), and far enough from the 64-bit limits that
// record numbers near it can be counted on without overflow.
constexpr std::int64_t record_limit = std::int64_t{1} << 62;

// The model file's name as its message shows it: a name field of 32
// characters, blank-padded (a longer name is shown whole).
constexpr std::size_t name_field_width = 32;

std::string name_field(std::string_view name) {
  std::string field(name);
  // Without the size test, resize would cut a longer name to 32 characters.
  if (field.size() < name_field_width) field.resize(name_field_width, ' ');
  return field;
}

// The second line of a disagreement: what was expected, what was read in.
textio::line out_of_sync(const char* lead, std::int32_t expected, float read_in) {
  return {lead, expected, "and read-in was", read_in};
}

// Single reals against integers, exactly: both are widened to double without
// rounding, and a NaN equals nothing.
bool same_number(float stored, std::int32_t expected) {
  // Converting the integer to float instead would round it: 16777217 would become 16777216 and
  // wrongly agree with a stored 16777216.
  return static_cast<double>(stored) == static_cast<double>(expected);
}

void to_host_order(float* values, std::size_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &values[i], 4);
      // Reverses the four bytes: 0x11223344 gives 0x11, 0x2200, 0x330000 and 0x44000000, together
      // 0x44332211.
      bits = (bits >> 24) | ((bits >> 8) & 0xFF00u) | ((bits << 8) & 0xFF0000u) | (bits << 24);
      std::memcpy(&values[i], &bits, 4);
    }
  }
}

// Fills the buffer with up to wanted records from record first on. A record
// must lie wholly inside the file: a final record of 1 to 3 bytes counts as
// missing.
void fill_buffer(model_output_reader& reader, std::int64_t first, std::int64_t wanted) {
  // Must come before the cast below, where 0 or a negative number would wrap to a huge index. A
  // year before the table's first year ends here.
  if (first < 1) run_end::fail_missing_record(reader.path, "the record number is not positive");
  const auto index = static_cast<std::uint64_t>(first - 1);
  const std::uint64_t whole_records = reader.file.length() / record_bytes;
  if (index >= whole_records) {
    run_end::fail_missing_record(reader.path, "the record number does not exist");
  }
  // The smallest of the request, the buffer's room and what the file has left: from record 91 of a
  // 100-record file, a request for 48 gets at most 10. A request below 1 is raised to 1, because a
  // negative one would turn into a huge unsigned count.
  const std::uint64_t count =
      std::min<std::uint64_t>({static_cast<std::uint64_t>(std::max<std::int64_t>(wanted, 1)),
                               static_cast<std::uint64_t>(reader.capacity), whole_records - index});
  const std::int64_t got =
      reader.file.read_at(index * record_bytes, reader.buffer.get(), count * record_bytes);
  if (got < 0) run_end::fail(reader.path, reader.file.error());
  // A file cut shorter since it was opened yields fewer whole records.
  const auto records = static_cast<std::size_t>(static_cast<std::uint64_t>(got) / record_bytes);
  if (records == 0) run_end::fail_missing_record(reader.path, "the record number does not exist");
  to_host_order(reader.buffer.get(), records);
  // These two fields define which records the buffer holds: first 91 with 10 records means 91 to
  // 100. They are set only once the values are in host order.
  reader.buffer_first = first;
  reader.buffer_count = records;
}

// With buffer_count 0, as after opening or closing, no record is held, so the next read goes to
// the file.
bool buffer_holds(const model_output_reader& reader, std::int64_t record) {
  return record >= reader.buffer_first &&
         record - reader.buffer_first < static_cast<std::int64_t>(reader.buffer_count);
}

// A refill starts at the wanted record itself, so the index is then 0.
float read_record(model_output_reader& reader, std::int64_t record, std::int64_t wanted) {
  if (!buffer_holds(reader, record)) fill_buffer(reader, record, wanted);
  return reader.buffer[static_cast<std::size_t>(record - reader.buffer_first)];
}

}  // namespace

// False for every count when the file is empty or ends in a partial block, because the list is
// then left empty.
bool model_output_survey::fits(std::int32_t layers) const {
  return std::find(fitting_layer_counts.begin(), fitting_layer_counts.end(), layers) !=
         fitting_layer_counts.end();
}

// Division drops an unfinished year: 50 blocks with 2 layers hold 50 / 24 = 2 years. A count below
// 1 gives 0 and never reaches the division.
std::uint64_t model_output_survey::years_held(std::int32_t layers) const {
  return layers < 1 ? 0 : whole_blocks / (12 * static_cast<std::uint64_t>(layers));
}

model_output_survey survey_model_output(std::uint64_t length, std::int32_t r_cell_cnt) {
  model_output_survey survey;
  survey.length = length;
  // A count below zero leaves blocks of its own odd length; at least one
  // record keeps the arithmetic defined.
  const std::int64_t block_records = std::max<std::int64_t>(std::int64_t{r_cell_cnt} + 3, 1);
  // With 7 cells a block is 10 records or 40 bytes, so a file of 1930 bytes has 48 whole blocks
  // and 10 trailing bytes.
  survey.block_bytes = static_cast<std::uint64_t>(block_records) * record_bytes;
  survey.whole_blocks = length / survey.block_bytes;
  survey.trailing_bytes = length % survey.block_bytes;
  // Without the test for zero blocks, an empty file would fit every layer count, since 0 leaves no
  // remainder.
  if (survey.trailing_bytes == 0 && survey.whole_blocks > 0) {
    for (std::int32_t layers = 1; layers <= 99; ++layers) {
      // Several counts can fit one length: 48 blocks fit 1, 2 and 4 layers, so the length alone
      // does not settle the count.
      if (survey.whole_blocks % (12 * static_cast<std::uint64_t>(layers)) == 0) {
        survey.fitting_layer_counts.push_back(layers);
      }
    }
  }
  return survey;
}

void open_model_output(model_output_reader& reader, const run_settings& settings,
                       const cell_table& table) {
  run_end::active_call call("open_model_output");
  reader.path = model_output_path(settings);
  if (!reader.file.open(reader.path)) {
    run_end::stop(run_end::exit_stopped,
                  {{"The file to be read from cannot be opened. "},
                   {"Stopping while attempting to read: ",
                    run_end::console_path(settings.in_path) + name_field(settings.file_name)}},
                  run_end::cannot("open", reader.path, reader.file.error()));
  }
  // At least 3 records, so the three header values fit in one buffer even when the cell count is
  // zero or negative.
  const std::int64_t block_records = std::max<std::int64_t>(std::int64_t{table.r_cell_cnt} + 3, 3);
  reader.capacity =
      static_cast<std::size_t>(std::min<std::int64_t>(block_records, largest_read_records));
  // The floats start out unset; only the first buffer_count of them may be read.
  reader.buffer = std::make_unique_for_overwrite<float[]>(reader.capacity);
  reader.buffer_first = 0;
  reader.buffer_count = 0;
  // Record 0 does not exist, so taking values before a header has been read ends the run in
  // fill_buffer.
  reader.next_record = 0;
  reader.out_of_sync = false;
}

// The layer varies fastest, then the month, then the year. With 7 cells, 2 layers and first year
// 2000, layer 2 of March 2001 is 14 months on, block index 14 * 2 + 1 = 29, first record 29 * 10 +
// 1 = 291.
std::int64_t block_first_record(const cell_table& table, std::int32_t layers, std::int32_t year,
                                std::int32_t month, std::int32_t layer) {
  const std::int64_t block_records = std::int64_t{table.r_cell_cnt} + 3;
  const std::int64_t months = (std::int64_t{year} - table.first_year) * 12 + (month - 1);
  // Only a cell table of absurd years and counts gets near the 64-bit range.
  // Such a block lies outside every file, so it is clamped where the reads
  // refuse it, and the exact product below never overflows.
  const double estimate =
      (static_cast<double>(months) * layers + (layer - 1)) * static_cast<double>(block_records);
  // Testing against half the limit leaves ample room for the rounding of the double. A clamped
  // negative number is refused as not positive, a clamped positive one as beyond the file.
  if (std::abs(estimate) > static_cast<double>(record_limit / 2)) {
    return estimate < 0 ? -record_limit : record_limit;
  }
  const std::int64_t block_index = months * layers + (layer - 1);
  return block_index * block_records + 1;
}

block_header_record read_block_header_record(model_output_reader& reader, const cell_table& table,
                                             std::int32_t layers, std::int32_t year,
                                             std::int32_t month, std::int32_t layer,
                                             std::int64_t read_ahead) {
  run_end::active_call call("read_block_header");
  block_header_record header;
  header.first_record = block_first_record(table, layers, year, month, layer);
  const std::int64_t first = header.first_record;
  // The first call normally brings all three header records into the buffer, and the next two are
  // served from it. Their read_ahead shrinks by one each, so a refill there would still end at the
  // same record.
  header.stored_count = read_record(reader, first, read_ahead);
  header.stored_year = read_record(reader, first + 1, read_ahead - 1);
  header.stored_month = read_record(reader, first + 2, read_ahead - 2);
  reader.next_record = first + 3;
  return header;
}

// Only compares; stopping or reporting is left to the callers. The header stores no layer, so a
// block of the wrong layer in the right month passes unnoticed.
block_verdict judge_block_header(const block_header_record& header, const cell_table& table,
                                 std::int32_t year, std::int32_t month) {
  return {same_number(header.stored_count, table.r_cell_cnt), same_number(header.stored_year, year),
          same_number(header.stored_month, month)};
}

namespace {

// The run's reading of a verdict on the block at `at`: a count that
// disagrees stops the run; a year or month that disagrees is reported on the
// console, and the block is read all the same.
void report_block_header(const block_verdict& verdict, const block_header_record& header,
                         const model_output_reader& reader, const cell_table& table,
                         const block_position& at) {
  // Checked first: when the count disagrees the run stops, and no year or month message is
  // printed.
  if (!verdict.count_agrees) {
    run_end::stop(run_end::exit_stopped,
                  {{"There is disagreement between the number of rangeland "
                    "cells and what is being read in. "},
                   out_of_sync("Something is out of sync. Expected  was", table.r_cell_cnt,
                               header.stored_count)},
                  "rangeasc: " + run_end::shown_path(reader.path) + ": the block of year " +
                      std::to_string(at.year) + ", month " + std::to_string(at.month) + ", layer " +
                      std::to_string(at.layer) + " does not hold the " +
                      std::to_string(table.r_cell_cnt) +
                      " cells of the cell table; the file and the cell table do not belong "
                      "together, or the layer count is wrong\n");
  }
  if (!verdict.year_agrees) {
    textio::print_line({"There is disagreement between the current year and the year read-in. "});
    textio::print_line(
        out_of_sync("Something is out of sync.  Expected is", at.year, header.stored_year));
  }
  if (!verdict.month_agrees) {
    textio::print_line({"There is disagreement between the current month and the month read-in. "});
    textio::print_line(
        out_of_sync("Something is out of sync.  Expected is", at.month, header.stored_month));
  }
}

}  // namespace

std::optional<block_header_record> first_block_with_another_count(const run_settings& settings,
                                                                  const cell_table& table) {
  // With no layers or no years the run has no first block to look at.
  if (settings.layers < 1 || settings.start_year > settings.end_year) return std::nullopt;
  const std::int64_t first = block_first_record(table, settings.layers, settings.start_year, 1, 1);
  model_output_reader reader;
  open_model_output(reader, settings, table);
  const auto whole_records = static_cast<std::int64_t>(reader.file.length() / record_bytes);
  std::optional<block_header_record> found;
  // The whole header must lie in the file, because reading past its end would stop the run instead
  // of returning nothing. A block starting at record 291 needs 293 whole records.
  if (first >= 1 && first - 1 + 3 <= whole_records) {
    const block_header_record header =
        read_block_header_record(reader, table, settings.layers, settings.start_year, 1, 1, 3);
    // A differing year or month is not returned, since the run itself goes on after those.
    if (!judge_block_header(header, table, settings.start_year, 1).count_agrees) found = header;
  }
  close_model_output(reader);
  return found;
}

std::optional<std::vector<float>> first_block_values(const run_settings& settings,
                                                     const cell_table& table) {
  // A negative cell count must be turned away here, before the cast to an unsigned size makes it
  // huge.
  if (settings.layers < 1 || settings.start_year > settings.end_year || table.r_cell_cnt < 0) {
    return std::nullopt;
  }
  platform::input_file file;
  if (!file.open(model_output_path(settings))) return std::nullopt;
  const std::int64_t first = block_first_record(table, settings.layers, settings.start_year, 1, 1);
  const auto cells = static_cast<std::size_t>(table.r_cell_cnt);
  const std::uint64_t bytes = (cells + 3) * 4;
  // The test for first below 1 has to come first, as the unsigned subtraction would wrap. With 7
  // cells, a block at record 291 covers bytes 1160 to 1200, so the file needs at least 1200.
  if (first < 1 || (static_cast<std::uint64_t>(first) - 1) * 4 + bytes > file.length()) {
    return std::nullopt;
  }
  std::vector<unsigned char> raw(bytes);
  // A short read counts as failure too, so values are never built from a partly filled buffer.
  if (file.read_at((static_cast<std::uint64_t>(first) - 1) * 4, raw.data(), raw.size()) !=
      static_cast<std::int64_t>(raw.size())) {
    return std::nullopt;
  }
  std::vector<float> values(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    // Steps over the three header records, so value 0 is the first cell.
    const unsigned char* at = raw.data() + (i + 3) * 4;
    // Stored least significant byte first, whatever the host's order.
    const std::uint32_t bits = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                               std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
    std::memcpy(&values[i], &bits, sizeof bits);
  }
  return values;
}

void stop_at_first_block_count(const run_settings& settings, const cell_table& table,
                               const block_header_record& header) {
  model_output_reader reader;
  // The reader is never opened; only its path is needed, for the message.
  reader.path = model_output_path(settings);
  block_position at;
  at.year = settings.start_year;
  at.month = 1;
  at.layer = 1;
  report_block_header(judge_block_header(header, table, at.year, at.month), header, reader, table,
                      at);
  run_end::stop(run_end::exit_stopped);  // not reached: the count disagrees
}

void read_block_header(model_output_reader& reader, const run_settings& settings,
                       const cell_table& table, const block_position& at) {
  // One read takes the header and as many of the block's values as fit.
  const std::int64_t block_records = std::int64_t{table.r_cell_cnt} + 3;
  // Asking for the whole block still reads no more than the buffer's capacity; next_values fetches
  // the rest of a larger block.
  const block_header_record header = read_block_header_record(
      reader, table, settings.layers, at.year, at.month, at.layer, block_records);
  const block_verdict verdict = judge_block_header(header, table, at.year, at.month);
  // Closing the reader leaves this flag alone, and read_block relies on that to count the block
  // afterwards.
  reader.out_of_sync = !verdict.in_sync();
  report_block_header(verdict, header, reader, table, at);
}

// The span points into the reader's buffer, so it must be used up before the next call, which may
// refill it. Callers ask for at least 1.
std::span<const float> next_values(model_output_reader& reader, std::int64_t wanted) {
  if (!buffer_holds(reader, reader.next_record)) fill_buffer(reader, reader.next_record, wanted);
  const auto offset = static_cast<std::size_t>(reader.next_record - reader.buffer_first);
  // A block of 300,000 cells fills the buffer with 262,144 records, three of them header, so the
  // first call yields 262,141 values and the next, after a refill, 37,859.
  const std::size_t count =
      std::min<std::size_t>(reader.buffer_count - offset, static_cast<std::size_t>(wanted));
  reader.next_record += static_cast<std::int64_t>(count);
  return {reader.buffer.get() + offset, count};
}

void close_model_output(model_output_reader& reader) {
  reader.file.close();
  reader.buffer_count = 0;
}
