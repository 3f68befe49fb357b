/*
 * Foretells how a run with the given settings would end and prints the findings that lead to that
 * verdict. check_run goes from the cell table and the output forecasts to the model output file's
 * length and layer count, then looks at each block the run needs, then sets free space against the
 * forecasts. The block and output passes gather into block_findings and output_findings and do not
 * end the check over what they find, so both reports are printed before a verdict is chosen.
 * Unfavourable verdicts leave through end_check, which does not return; a normal return of
 * check_run means status 0.
 */
#include "run/check_mode.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "export/output.h"
#include "input/layer_count.h"
#include "input/model_output.h"
#include "platform/platform.h"
#include "textio/text_record.h"

namespace {

// Disagreeing blocks listed one by one; the rest are counted.
constexpr std::int64_t listed_blocks = 10;

void say(const std::string& text) { textio::print_line({text}); }

std::string number(std::int64_t value) { return std::to_string(value); }

// A stored header value as a person reads it: 2000, 2000.5, NaN.
std::string stored(float value) {
  // Handled apart because to_chars may spell a NaN with a sign or a payload, depending on the
  // library.
  if (std::isnan(value)) return "NaN";
  char digits[32];
  // Without a precision, to_chars gives the shortest text that reads back as the same float, which
  // fits easily in 32 characters. It writes no terminating null, so the string is cut at
  // result.ptr.
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::string plural(std::int64_t count, const char* one, const char* many) {
  return number(count) + " " + (count == 1 ? one : many);
}

std::string block_name(std::int32_t year, std::int32_t month, std::int32_t layer) {
  return "year " + number(year) + ", month " + number(month) + ", layer " + number(layer);
}

// What the blocks the run reads hold, against what it expects.
struct block_findings {
  std::int64_t read = 0;         // blocks the run reads
  std::int64_t out_of_sync = 0;  // stored year or month disagrees
  std::int64_t wrong_count = 0;  // stored count disagrees
  std::int64_t missing = 0;      // needed, but not held by the file
  std::int64_t listed = 0;       // disagreements listed so far
  // 0 means that no block so far would end the run; note_end relies on this.
  int first_end = 0;             // status of the first block the run would end at
  std::string first_end_reason;  // and why
};

void list_disagreement(block_findings& findings, const block_header_record& header,
                       std::int32_t year, std::int32_t month, std::int32_t layer) {
  // The count goes up even when nothing is printed, since report_blocks derives the number of
  // unlisted blocks from it.
  if (findings.listed++ >= listed_blocks) return;
  say("Block of " + block_name(year, month, layer) + " (record " + number(header.first_record) +
      "): stored count " + stored(header.stored_count) + ", year " + stored(header.stored_year) +
      ", month " + stored(header.stored_month) + ".");
}

// Keeps the first end only. Blocks are visited by year, then month, then layer, so this is the
// earliest block in that order at which the run would end.
void note_end(block_findings& findings, int status, std::string reason) {
  if (findings.first_end != 0) return;
  findings.first_end = status;
  findings.first_end_reason = std::move(reason);
}

// Sorts one block into the tallies of findings. A wrong count or a block the file does not hold
// also notes an end; a wrong year or month alone does not, and leads at most to the verdict that
// the output is mended.
void look_at_block(model_output_reader& reader, const run_settings& settings,
                   const cell_table& table, const model_output_survey& survey, std::int32_t year,
                   std::int32_t month, std::int32_t layer, block_findings& findings) {
  // Counted before any test, so blocks the file does not hold are included in the total.
  ++findings.read;
  const std::int64_t first = block_first_record(table, settings.layers, year, month, layer);
  // The values follow three header records: 100 cells make 103 records. The lower bound keeps the
  // header in the sum should the cell count be negative.
  const std::int64_t records = std::max<std::int64_t>(std::int64_t{table.r_cell_cnt} + 3, 3);
  // Records are 4 bytes long; the division drops a partial record at the end, which cannot be read
  // as a value.
  const auto whole_records = static_cast<std::int64_t>(survey.length / 4);
  // Only the first missing block is printed, as a file cut short would otherwise give a line for
  // each block after the cut. The tally still counts them all.
  const auto missing = [&] {
    if (findings.missing++ == 0) {
      say("The file does not hold the block of " + block_name(year, month, layer) +
          ", which the run needs.");
    }
    note_end(findings, run_end::exit_failed,
             "it would fail at the block of " + block_name(year, month, layer) +
                 ", which the file does not hold");
  };
  // The run reads the three header records first and stops on a count that
  // disagrees before it reaches the values of a block cut short.
  if (first < 1 || first - 1 + 3 > whole_records) return missing();
  // The test above has made sure that all three header records lie within the file.
  const block_header_record header =
      read_block_header_record(reader, table, settings.layers, year, month, layer, 3);
  const block_verdict verdict = judge_block_header(header, table, year, month);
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
  // Records count from 1, so a block of 103 records starting at record 104 needs 103 + 103 = 206
  // whole records. After a wrong count this is not asked, because the run would already have
  // stopped at the header. A block out of step in year or month can be counted here as well.
  if (verdict.count_agrees && first - 1 + records > whole_records) missing();
}

block_findings look_at_blocks(const run_settings& settings, const cell_table& table,
                              const model_output_survey& survey) {
  block_findings findings;
  model_output_reader reader;
  open_model_output(reader, settings, table);
  for (std::int32_t year = settings.start_year; year <= settings.end_year; ++year) {
    for (std::int32_t month = 1; month <= 12; ++month) {
      for (std::int32_t layer = 1; layer <= settings.layers; ++layer) {
        // Asked before each block, so that an interrupt need not wait for the whole file; the
        // callback supplies the path being read.
        run_end::end_if_interrupted([&reader] { return run_end::while_reading(reader.path); });
        look_at_block(reader, settings, table, survey, year, month, layer, findings);
      }
    }
  }
  close_model_output(reader);
  return findings;
}

void report_file(const model_output_survey& survey, const std::string& path, std::int32_t layers,
                 const std::string& layer_count) {
  std::string text =
      "Model output file " + run_end::console_path(path) + ": " +
      number(static_cast<std::int64_t>(survey.length)) + " bytes; blocks of " +
      number(static_cast<std::int64_t>(survey.block_bytes)) + " bytes; " +
      plural(static_cast<std::int64_t>(survey.whole_blocks), "whole block", "whole blocks");
  if (survey.trailing_bytes > 0) {
    text += " and a partial block of " + number(static_cast<std::int64_t>(survey.trailing_bytes)) +
            " bytes at the end";
  }
  say(text + ".");
  say(layer_count);
  if (survey.fitting_layer_counts.empty()) {
    say("Layer counts that fit the file: none from 1 to 99 (the file does not hold whole years "
        "of blocks).");
    return;  // the run's count does not fit either
  }
  std::string counts;
  // This layers hides the parameter inside the loop only; the test after the loop is on the run's
  // own count again.
  for (const std::int32_t layers : survey.fitting_layer_counts) {
    if (!counts.empty()) counts += ", ";
    counts += number(layers);
  }
  say("Layer counts that fit the file: " + counts);
  if (!survey.fits(layers))
    say("The run's layer count, " + number(layers) + ", is not among them.");
}

void report_blocks(const block_findings& findings) {
  // With 13 disagreements, ten have been listed and this line speaks of "3 more blocks".
  if (findings.listed > listed_blocks) {
    say("... and " + plural(findings.listed - listed_blocks, "more block", "more blocks") +
        " that disagree.");
  }
  std::string text = "Blocks the run reads: " + number(findings.read) + "; ";
  // The three tallies can overlap, so their sum is not a number of blocks; it serves only to tell
  // none from some.
  if (findings.wrong_count + findings.out_of_sync + findings.missing == 0) {
    say(text + "every one agrees with the cell table's count and with its year and month.");
    return;
  }
  say(text + number(findings.wrong_count) + " with another cell count, " +
      number(findings.out_of_sync) + " with another year or month, " + number(findings.missing) +
      " not held by the file.");
}

// Each output's files and bytes against the free space where they go. The
// first refusal the run would meet, in the order the outputs claim their
// files, and the first output that would not fit.
struct output_findings {
  std::string refusal;
  std::string no_room;
  std::string may_not_fit;
  // Joined from all the forecasts that have one, whereas the three texts above keep the first
  // found.
  std::string mended;
};

output_findings report_outputs(const std::vector<output_forecast>& forecasts) {
  output_findings findings;
  for (const output_forecast& forecast : forecasts) {
    const std::optional<std::uint64_t> free = platform::free_space_for(forecast.writes_in);
    // Without a known free space no need is worked out; the 0 is never printed or compared.
    const std::uint64_t room = free ? room_needed(forecast) : 0;
    say(forecast.files + "free space where " + where_it_goes(forecast) + ": " +
        (free ? std::to_string(*free) + " bytes; as the file system counts, the run needs " +
                    std::to_string(room) + "."
              : "unknown (the directory cannot be reached)."));
    // An unreachable directory becomes a refusal only if the forecast brings none of its own; its
    // own is taken up below.
    if (!free && forecast.refusal.empty()) {
      const std::string refusal = "the directory where " + forecast.name +
                                  (forecast.one_file ? " goes" : " go") +
                                  " does not exist or cannot be reached (create it first)";
      if (findings.refusal.empty()) findings.refusal = refusal;
    }
    if (findings.refusal.empty()) findings.refusal = forecast.refusal;
    // Too little room for the need is certain failure; too little for the estimate is only a risk.
    // With 1000 bytes free, a need of 600 and an estimate of 1500, the first test fails and the
    // second sets may_not_fit.
    if (free && *free < room && findings.no_room.empty()) {
      findings.no_room = forecast.name + " " + need_verb(forecast) +
                         " more space than is free where " + where_it_goes(forecast);
    } else if (free && forecast.estimated_bytes && *free < *forecast.estimated_bytes &&
               findings.may_not_fit.empty()) {
      findings.may_not_fit = forecast.name + " may not fit: about " +
                             std::to_string(*forecast.estimated_bytes) + " bytes, and " +
                             std::to_string(*free) + " bytes are free where " +
                             where_it_goes(forecast);
      say("The run may end for want of room: " + findings.may_not_fit + ".");
    }
    if (!forecast.mended.empty()) {
      findings.mended += (findings.mended.empty() ? "" : ", and ") + forecast.mended;
    }
  }
  return findings;
}

// The verdict, last on the console and on the error stream after what
// explains it.
[[noreturn]] void end_check(int status, const std::string& verdict,
                            const std::string& explanation = {}) {
  say("Verdict: " + verdict + " (status " + number(status) + ").");
  // Flushed before stopping, so that the console text is out ahead of the text for the error
  // stream.
  textio::console().flush();
  run_end::stop(status, {}, explanation + "rangeasc: check: " + verdict + "\n");
}

// The headers' count, and a cut, against the run: the run would stop before
// its first grid.
void end_check_if_the_file_disproves_the_run(const run_settings& settings, const cell_table& table,
                                             const model_output_survey& survey,
                                             const layer_count_finding& shown) {
  // Returns only if neither the layer count nor the first block's header rules the run out; a cut
  // alone is reported here and does not end the check by itself.
  const file_cut cut = find_cut(survey, shown, table.first_year, table.last_year);
  if (cut.cut) {
    std::string text = cut.text();
    // Turns the clause into the start of a sentence by overwriting its first letter, so the text
    // has to begin with a "t".
    text[0] = 'T';
    // A layer count found in the file goes before the run's own; 0 or less means that none was
    // found.
    const std::int32_t layers = shown.layers > 0 ? shown.layers : settings.layers;
    say(text + ", so it is cut; " + usable_years(survey, layers, table.first_year) + ".");
  }
  const layer_count_verdict verdict = judge_layer_count(settings, table, survey, shown);
  const auto end = [&] {
    end_check(verdict.status, std::string("the run would ") +
                                  (verdict.status == run_end::exit_stopped ? "stop" : "fail") +
                                  " before its first grid: " + verdict.reason);
  };
  // The order decides which reason is given: a wrong layer count first, then a first block whose
  // stored count disagrees, then whatever else keeps the verdict from go_on. Each end leaves the
  // function for good.
  if (verdict.what == layer_count_verdict::kind::wrong_count) end();
  if (const auto header = first_block_with_another_count(settings, table)) {
    say("Block of " + block_name(settings.start_year, 1, 1) + " (record " +
        number(header->first_record) + "): stored count " + stored(header->stored_count) +
        ", year " + stored(header->stored_year) + ", month " + stored(header->stored_month) + ".");
    end_check(run_end::exit_stopped, "the run would stop before its first grid: the block of " +
                                         block_name(settings.start_year, 1, 1) +
                                         " has the stored count " + stored(header->stored_count) +
                                         ", not the cell table's " + number(table.r_cell_cnt));
  }
  if (verdict.what != layer_count_verdict::kind::go_on) end();
}

}  // namespace

void check_run(const run_settings& settings, const cell_table& table, run_record&) {
  run_end::active_call call("check_run");
  say("Cell table " + run_end::console_path(settings.in_path + cell_table_file_name) + ": " +
      plural(static_cast<std::int64_t>(table.r_cells.size()), "cell", "cells") + ".");
  // Made before the model output file is opened, so the cell lines appear even if that fails; the
  // free space is asked for only in report_outputs.
  const std::vector<output_forecast> forecasts =
      forecast_outputs(settings, table, forecast_scope::everything);
  for (const output_forecast& forecast : forecasts) {
    for (const std::string& line : forecast.cell_lines) say(line);
  }
  const std::string path = model_output_path(settings);
  platform::input_file file;
  if (!file.open(path)) {
    say("Model output file " + run_end::console_path(path) + ": cannot be opened.");
    end_check(run_end::exit_stopped, "the run would stop: the model output file cannot be opened",
              run_end::cannot("open", path, file.error()));
  }
  const model_output_survey survey = survey_model_output(file.length(), table.r_cell_cnt);
  // The file was opened for its length alone; the steps below are given the path or the settings,
  // not this handle.
  file.close();
  const layer_count_finding shown = read_layer_count(path, survey, table.r_cell_cnt);
  report_file(survey, path, settings.layers, describe_layer_count(shown, table));
  end_check_if_the_file_disproves_the_run(settings, table, survey, shown);
  const block_findings findings = look_at_blocks(settings, table, survey);
  report_blocks(findings);
  // Runs before any verdict on the blocks, so the console shows the state of the outputs even when
  // a block would end the run.
  const output_findings outputs = report_outputs(forecasts);
  // The run looks for room before it claims a file, and claims its outputs'
  // files before the first block is read.
  if (!outputs.no_room.empty())
    end_check(run_end::exit_stopped, "the run would stop: " + outputs.no_room);
  if (!outputs.refusal.empty())
    end_check(run_end::exit_stopped, "the run would stop: " + outputs.refusal);
  // Comes after the outputs' verdicts although the blocks were looked at first: with both a
  // refusal and a bad block, the refusal is what the run would meet.
  if (findings.first_end != 0)
    end_check(findings.first_end, "the run would not complete: " + findings.first_end_reason);
  if (!outputs.may_not_fit.empty())
    end_check(run_end::exit_may_not_fit, "the run may not complete: " + outputs.may_not_fit);
  // Reached only when nothing would end the run. Two blocks out of step and a mended output give
  // "2 blocks disagree in year or month, and " followed by the output's text.
  if (findings.out_of_sync > 0 || !outputs.mended.empty()) {
    std::string why;
    if (findings.out_of_sync > 0)
      why =
          plural(findings.out_of_sync, "block disagrees", "blocks disagree") + " in year or month";
    if (!outputs.mended.empty()) why += std::string(why.empty() ? "" : ", and ") + outputs.mended;
    end_check(run_end::exit_mended,
              "the run would write " + outputs_written(settings) + ", but " + why);
  }
  say("Verdict: the run would write " + first_output_written(settings) +
      " from blocks that agree, and " + outputs_promise(settings) + " (status 0).");
}
