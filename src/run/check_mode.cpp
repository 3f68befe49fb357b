#include "run/check_mode.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "base/run_end.h"
#include "cells/range_cells.h"
#include "export/ascii_grid.h"
#include "export/model_output.h"
#include "platform/platform.h"
#include "textio/text_record.h"

namespace {

// Disagreeing blocks listed one by one; the rest are counted.
constexpr std::int64_t listed_blocks = 10;

void say(const std::string& text) { textio::print_line({text}); }

std::string number(std::int64_t value) { return std::to_string(value); }

// A stored header value as a person reads it: 2000, 2000.5, NaN.
std::string stored(float value) {
  if (std::isnan(value)) return "NaN";
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::string plural(std::int64_t count, const char* one, const char* many) {
  return number(count) + " " + (count == 1 ? one : many);
}

std::string block_name(std::int32_t year, std::int32_t month, std::int32_t layer) {
  return "year " + number(year) + ", month " + number(month) + ", layer " + number(layer);
}

void report_cell_table(const run_state& state) {
  const grid_window& window = state.window;
  say("Cell table " + state.in_path + cell_table_file_name + ": " +
      plural(static_cast<std::int64_t>(state.r_cells.size()), "cell", "cells") + ".");
  say("Grid of the header: " + number(state.x_dim) + " columns by " + number(state.y_dim) +
      " rows. Data lines of the grids" + (state.full_grid ? " (--full-grid)" : "") + ": " +
      number(window.rows) + " rows of " + number(window.columns) + " values.");
  const bool shape_agrees = window.columns == state.x_dim && window.rows == state.y_dim;
  say(std::string(shape_agrees ? "They agree" : "They do not agree") + "; " +
      plural(state.grid_cells.outside, "cell lies", "cells lie") +
      " outside the grids and would not be written.");
}

// What the blocks the run reads hold, against what it expects.
struct block_findings {
  std::int64_t read = 0;         // blocks the run reads
  std::int64_t out_of_sync = 0;  // stored year or month disagrees
  std::int64_t wrong_count = 0;  // stored count disagrees
  std::int64_t missing = 0;      // needed, but not held by the file
  std::int64_t listed = 0;       // disagreements listed so far
  int first_end = 0;             // status of the first block the run would end at
  std::string first_end_reason;  // and why
};

void list_disagreement(block_findings& findings, const block_header_record& header,
                       std::int32_t year, std::int32_t month, std::int32_t layer) {
  if (findings.listed++ >= listed_blocks) return;
  say("Block of " + block_name(year, month, layer) + " (record " + number(header.first_record) +
      "): stored count " + stored(header.stored_count) + ", year " + stored(header.stored_year) +
      ", month " + stored(header.stored_month) + ".");
}

void note_end(block_findings& findings, int status, std::string reason) {
  if (findings.first_end != 0) return;
  findings.first_end = status;
  findings.first_end_reason = std::move(reason);
}

void look_at_block(model_output_reader& reader, const run_state& state,
                   const model_output_survey& survey, std::int32_t year, std::int32_t month,
                   std::int32_t layer, block_findings& findings) {
  ++findings.read;
  const std::int64_t first = block_first_record(state, year, month, layer);
  const std::int64_t records = std::max<std::int64_t>(std::int64_t{state.r_cell_cnt} + 3, 3);
  const auto whole_records = static_cast<std::int64_t>(survey.length / 4);
  if (first < 1 || first - 1 + records > whole_records) {
    if (findings.missing++ == 0) {
      say("The file does not hold the block of " + block_name(year, month, layer) +
          ", which the run needs.");
    }
    note_end(findings, run_end::exit_failed,
             "it would fail at the block of " + block_name(year, month, layer) +
                 ", which the file does not hold");
    return;
  }
  const block_header_record header = read_block_header_record(reader, state, year, month, layer, 3);
  const block_verdict verdict = judge_block_header(header, state, year, month);
  if (!verdict.count_agrees) {
    ++findings.wrong_count;
    note_end(findings, run_end::exit_stopped,
             "it would stop at the block of " + block_name(year, month, layer) +
                 ", whose stored count disagrees with the cell table");
  } else if (!verdict.in_sync()) {
    ++findings.out_of_sync;
  }
  if (!verdict.count_agrees || !verdict.in_sync()) {
    list_disagreement(findings, header, year, month, layer);
  }
}

block_findings look_at_blocks(const run_state& state, const model_output_survey& survey) {
  block_findings findings;
  model_output_reader reader;
  open_model_output(reader, state);
  for (std::int32_t year = state.start_year; year <= state.end_year; ++year) {
    for (std::int32_t month = 1; month <= 12; ++month) {
      for (std::int32_t layer = 1; layer <= state.layers; ++layer) {
        run_end::end_if_interrupted(run_end::interrupted_at::reading, reader.path);
        look_at_block(reader, state, survey, year, month, layer, findings);
      }
    }
  }
  close_model_output(reader);
  return findings;
}

void report_file(const model_output_survey& survey, const std::string& path, std::int32_t layers) {
  std::string text =
      "Model output file " + path + ": " + number(static_cast<std::int64_t>(survey.length)) +
      " bytes; blocks of " + number(static_cast<std::int64_t>(survey.block_bytes)) + " bytes; " +
      plural(static_cast<std::int64_t>(survey.whole_blocks), "whole block", "whole blocks");
  if (survey.trailing_bytes > 0) {
    text += " and a partial block of " + number(static_cast<std::int64_t>(survey.trailing_bytes)) +
            " bytes at the end";
  }
  say(text + ".");
  if (survey.fitting_layer_counts.empty()) {
    say("Layer counts that fit the file: none from 1 to 99 (the file does not hold whole years "
        "of blocks).");
    return;  // the run's count does not fit either
  }
  std::string counts;
  for (const std::int32_t layers : survey.fitting_layer_counts) {
    if (!counts.empty()) counts += ", ";
    counts += number(layers);
  }
  say("Layer counts that fit the file: " + counts);
  if (!survey.fits(layers))
    say("The run's layer count, " + number(layers) + ", is not among them.");
}

void report_blocks(const block_findings& findings) {
  if (findings.listed > listed_blocks) {
    say("... and " + plural(findings.listed - listed_blocks, "more block", "more blocks") +
        " that disagree.");
  }
  std::string text = "Blocks the run reads: " + number(findings.read) + "; ";
  if (findings.wrong_count + findings.out_of_sync + findings.missing == 0) {
    say(text + "every one agrees with the cell table's count and with its year and month.");
    return;
  }
  say(text + number(findings.wrong_count) + " with another cell count, " +
      number(findings.out_of_sync) + " with another year or month, " + number(findings.missing) +
      " not held by the file.");
}

// The grids' bytes against the free space where they go; the run would
// stop where they do not fit.
bool report_grids(const run_state& state) {
  const std::int64_t grids =
      (std::int64_t{state.end_year} - state.start_year + 1) * 12 * std::int64_t{state.layers};
  const std::uint64_t per_grid =
      grid_file_bytes(state) + (state.write_prj ? state.prj_text.size() : 0);
  const std::uint64_t total = per_grid * static_cast<std::uint64_t>(grids);
  const std::optional<std::uint64_t> free = platform::free_space_for(state.out_path_root);
  std::string text = "Grids the run would write: " + number(grids) +
                     (state.write_prj ? " (each with its .prj)" : "") + ", " +
                     std::to_string(total) + " bytes in all; free space where they go: ";
  say(text +
      (free ? std::to_string(*free) + " bytes." : "unknown (the directory cannot be reached)."));
  return free && *free >= total;
}

// The verdict, last on the console and on the error stream after what
// explains it.
[[noreturn]] void end_check(int status, const std::string& verdict,
                            const std::string& explanation = {}) {
  say("Verdict: " + verdict + " (status " + number(status) + ").");
  textio::console().flush();
  run_end::stop(status, {}, explanation + "rangeasc: check: " + verdict + "\n");
}

}  // namespace

void check_run(run_state& state) {
  run_end::active_call call("check_run");
  report_cell_table(state);
  const std::string path = model_output_path(state);
  platform::input_file file;
  if (!file.open(path)) {
    say("Model output file " + path + ": cannot be opened.");
    end_check(run_end::exit_stopped, "the run would stop: the model output file cannot be opened",
              run_end::cannot("open", path, file.error()));
  }
  const model_output_survey survey = survey_model_output(file.length(), state.r_cell_cnt);
  file.close();
  report_file(survey, path, state.layers);
  const block_findings findings = look_at_blocks(state, survey);
  report_blocks(findings);
  const bool room = report_grids(state);
  if (findings.first_end != 0)
    end_check(findings.first_end, "the run would not complete: " + findings.first_end_reason);
  if (!room) {
    end_check(run_end::exit_stopped,
              "the run would stop: the grids need more space than is free where they go");
  }
  if (findings.out_of_sync > 0 || !grids_match_header(state)) {
    std::string why;
    if (findings.out_of_sync > 0)
      why =
          plural(findings.out_of_sync, "block disagrees", "blocks disagree") + " in year or month";
    if (!grids_match_header(state)) {
      why += std::string(why.empty() ? "" : ", and ") + "the grids would not match their header";
      if (!state.full_grid) why += " (--full-grid mends that)";
    }
    end_check(run_end::exit_mended, "the run would write every grid, but " + why);
  }
  say("Verdict: the run would write every grid from blocks that agree, and the grids would be "
      "consistent (status 0).");
}
