/*
 * Checks how the number of layers per month is inferred from block headers, how that finding is
 * judged against a run's settings, and how a file that ends early is described. Blocks are ordered
 * by year, month and layer, counted from 0 in the code and from 1 in the messages. A header_file
 * stands in for a file by working out any block's header on demand, so the inference needs no
 * disk; one test writes such headers out and reads them back. The judging cases get ready-made
 * findings instead, which keeps them independent of the inference.
 */
#include "input/layer_count.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

using testing_support::float_records;
using testing_support::temp_dir;
using testing_support::write_file;

// A block is three header numbers and one value per cell; block_bytes below depends on this.
constexpr std::int32_t cells = 2;

// The headers of a file of years x 12 x layers blocks from first_year on,
// with damaged blocks (counted from 0) replaced.
struct header_file {
  // The defaults make 2 * 12 * 2 = 48 blocks, January 2000 to December 2001, and the cases name
  // only what differs.
  std::int32_t first_year = 2000;
  std::uint64_t years = 2;
  std::int32_t layers = 2;
  // A key of 12 replaces what the messages call block 13.
  std::map<std::uint64_t, stored_header> damaged = {};
  std::uint64_t blocks() const { return years * 12 * static_cast<std::uint64_t>(layers); }
  stored_header operator()(std::uint64_t block) const {
    if (const auto found = damaged.find(block); found != damaged.end()) return found->second;
    // The division drops the layer. With two layers, block 47 is month 23 from the start: 23 / 12
    // = 1 gives 2001, and 23 % 12 + 1 gives December.
    const std::uint64_t months = block / static_cast<std::uint64_t>(layers);
    return {cells, static_cast<float>(first_year + static_cast<std::int64_t>(months / 12)),
            static_cast<float>(months % 12 + 1)};
  }
};

struct inference_case {
  const char* name;
  header_file file;
  std::int32_t layers;   // shown; 0 for none
  const char* evidence;  // or why none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the type's namespace.
// Without it a failure would print the case as raw bytes.
void PrintTo(const inference_case& c, std::ostream* out) { *out << c.name; }

// Compares unequal to everything, itself included, so a header check written as "fails if smaller
// or larger" would let it through; MiddleBlockDamaged covers that.
const float nan = std::numeric_limits<float>::quiet_NaN();

// Of the 48 default blocks, damage is noticed in blocks 1, 3, 4, 25 (the middle) and 48 (the
// last), while damage in block 13 goes unseen because that block is not read. The search for the
// change of month ends at block 100: 99 layers are still found there, 200 are not.
const inference_case inference_cases[] = {
    {"TwoLayers", {}, 2, "blocks 1-2: 2000-01, block 3: 2000-02"},
    {"OneLayer", {.layers = 1}, 1, "block 1: 2000-01, block 2: 2000-02"},
    {"TwelveLayersOneYear",
     {.years = 1, .layers = 12},
     12,
     "blocks 1-12: 2000-01, block 13: 2000-02"},
    {"NinetyNineLayers",
     {.years = 1, .layers = 99},
     99,
     "blocks 1-99: 2000-01, block 100: 2000-02"},
    {"ModelYears",
     {.first_year = 1, .years = 3, .layers = 3},
     3,
     "blocks 1-3: 1-01, block 4: 1-02"},
    {"DamagedBlockNotLookedAt",
     {.damaged = {{12, {cells, 2000, 0}}}},
     2,
     "blocks 1-2: 2000-01, block 3: 2000-02"},
    {"FirstBlockNotJanuary",
     {.damaged = {{0, {cells, 2000, 3}}}},
     0,
     "block 1 is 2000-03, not a January"},
    {"FirstYearNotWhole",
     {.damaged = {{0, {cells, 2000.5f, 1}}}},
     0,
     "block 1 is 2000.5-01, not a January"},
    {"FirstCountNotTheTables",
     {.damaged = {{0, {5, 2000, 1}}}},
     0,
     "block 1 has the stored count 5, not the cell table's 2"},
    {"NextMonthOutOfPlace",
     {.damaged = {{2, {cells, 2000, 5}}}},
     0,
     "block 3 is 2000-05, where 2 layers per month would put 2000-02"},
    {"SecondMonthsLastBlockOutOfPlace",
     {.damaged = {{3, {cells, 2000, 3}}}},
     0,
     "block 4 is 2000-03, where 2 layers per month would put 2000-02"},
    {"MiddleBlockDamaged",
     {.damaged = {{24, {cells, nan, 1}}}},
     0,
     "block 25 is NaN-01, where 2 layers per month would put 2001-01"},
    {"LastBlockDamaged",
     {.damaged = {{47, {cells, 2001, 11}}}},
     0,
     "block 48 is 2001-11, where 2 layers per month would put 2001-12"},
    {"LaterCountNotTheTables",
     {.damaged = {{47, {3, 2001, 12}}}},
     0,
     "block 48 has the stored count 3, not the cell table's 2"},
    {"NoChangeOfMonth", {.years = 1, .layers = 200}, 0, "blocks 1-100 all hold 2000-01"},
};

class InferLayerCount : public ::testing::TestWithParam<inference_case> {};

TEST_P(InferLayerCount, FromTheHeadersAlone) {
  const inference_case& c = GetParam();
  const layer_count_finding shown =
      infer_layer_count(c.file.blocks(), cells, [&](std::uint64_t block) {
        // The inference may not ask for a block past the end, which header_file would answer
        // without complaint.
        EXPECT_LT(block, c.file.blocks());
        return std::optional<stored_header>(c.file(block));
      });
  EXPECT_EQ(shown.layers, c.layers);
  EXPECT_EQ(shown.evidence, c.evidence);
  // The year is compared only where a count is shown; the other cases leave it open.
  if (c.layers > 0) {
    EXPECT_EQ(shown.first_year, c.file.first_year);
  }
}

// The names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, InferLayerCount, ::testing::ValuesIn(inference_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InferLayerCount, TooFewBlocksOrAnUnreadableOneShowNoCount) {
  const header_file file;
  auto headers = [&](std::uint64_t block) { return std::optional<stored_header>(file(block)); };
  // Finding a change of month takes two blocks, so none and one each get their own reason.
  EXPECT_EQ(infer_layer_count(0, cells, headers).evidence, "the file holds no whole block");
  EXPECT_EQ(infer_layer_count(1, cells, headers).evidence, "the file holds a single whole block");
  const layer_count_finding unreadable =
      infer_layer_count(file.blocks(), cells, [&](std::uint64_t block) {
        // Block 2 is the first of February, the very one that would show the count of two. A
        // header that cannot be read ends the inference with 0 layers instead of being skipped.
        return block == 2 ? std::nullopt : std::optional<stored_header>(file(block));
      });
  EXPECT_EQ(unreadable.layers, 0);
  EXPECT_EQ(unreadable.evidence, "block 3 cannot be read");
}

// A few reads, whatever the file's size: the first months and three more.
TEST(InferLayerCount, ReadsAFewHeadersOfALargeFile) {
  // 1000000 * 12 * 7 makes 84 million blocks, none of them stored.
  const header_file file{.years = 1000000, .layers = 7};
  int reads = 0;
  const layer_count_finding shown = infer_layer_count(file.blocks(), cells, [&](std::uint64_t b) {
    ++reads;
    return std::optional<stored_header>(file(b));
  });
  EXPECT_EQ(shown.layers, 7);
  // Seven Januaries and the first February show the change of month; the rest of the bound is for
  // the checks further into the file.
  EXPECT_LE(reads, 7 + 1 + 4);
}

TEST(ReadLayerCount, ReadsTheHeadersOfTheFile) {
  temp_dir dir;
  std::vector<float> records;
  const header_file file{.years = 1, .layers = 3};
  for (std::uint64_t block = 0; block < file.blocks(); ++block) {
    const stored_header header = file(block);
    // Two values follow the header because cells is 2; the reader has to step over them to reach
    // the next header.
    records.insert(records.end(), {header.count, header.year, header.month, 0.25f, -1.5f});
  }
  const std::string path = (dir.path() / "out.bin").string();
  // The two odd bytes leave an unfinished block at the end, which must not disturb the count: 36
  // blocks of 20 bytes and 2 more make 722, the length given to the survey.
  write_file(path, float_records(records) + "xy");
  const model_output_survey survey = survey_model_output(records.size() * 4 + 2, cells);
  const layer_count_finding shown = read_layer_count(path, survey, cells);
  EXPECT_EQ(shown.layers, 3);
  EXPECT_EQ(shown.evidence, "blocks 1-3: 2000-01, block 4: 2000-02");
  // A file that is not there gives no count rather than an exception.
  EXPECT_EQ(read_layer_count((dir.path() / "none.bin").string(), survey, cells).layers, 0);
}

struct judge_case {
  const char* name;
  std::uint64_t length;  // bytes, of blocks of 5 records
  // Handed to the judge as it is, in place of an inferred one.
  layer_count_finding shown;
  std::int32_t start_year, end_year, layers;
  layer_count_verdict::kind what;
  const char* reason;
  const char* cut;  // what the check says of a cut, "" when not cut
};

void PrintTo(const judge_case& c, std::ostream* out) { *out << c.name; }

// Three header numbers and two values of 4 bytes each.
constexpr std::uint64_t block_bytes = 20;
const layer_count_finding two_layers{2, 2000, ""};
// Shows two layers, but its first year is 1 and not the table's 2000, so the judge does not hold
// the count against the run.
const layer_count_finding model_years{2, 1, ""};
const layer_count_finding no_count{};
// No count either, but block 1 is known to hold another number of cells. That alone keeps the file
// from being called cut, even when it ends inside a block.
const layer_count_finding another_table{0, 0, "", layer_count_finding::first_count::another};
using enum layer_count_verdict::kind;

// The cell table says 2000 to 2001: 48 blocks of two layers.
const judge_case judge_cases[] = {
    {"CountShown", 48 * block_bytes, two_layers, 2000, 2001, 2, go_on, "", ""},
    {"OneLayerTooFew", 48 * block_bytes, two_layers, 2000, 2001, 1, wrong_count,
     "the file holds 2 layers per month (blocks 1-2 are 2000-01); the run was given 1", ""},
    {"OneLayerTooMany", 48 * block_bytes, two_layers, 2000, 2000, 3, wrong_count,
     "the file holds 2 layers per month (blocks 1-2 are 2000-01); the run was given 3", ""},
    {"OneLayerShown",
     24 * block_bytes,
     {1, 2000, ""},
     2000,
     2001,
     2,
     wrong_count,
     "the file holds 1 layer per month (block 1 is 2000-01, block 2 is 2000-02); the run was "
     "given 2",
     ""},
    {"ModelYearsProveNothing", 72 * block_bytes, model_years, 2000, 2001, 3, go_on, "", ""},
    {"NoCountShown", 72 * block_bytes, no_count, 2000, 2001, 3, go_on, "", ""},
    {"ModelYearsBeyondTheFile", 48 * block_bytes, model_years, 2000, 2001, 3, years_not_held,
     "the run asks for the years 2000 to 2001, and with 3 layers per month the file holds the "
     "year 2000",
     ""},
    {"CutInsideABlock", 24 * block_bytes + 8, two_layers, 2000, 2001, 2, cut,
     "the file ends 8 bytes into block 25 of 48; the run needs block 48 (2001-12, layer 2); the "
     "year 2000 can be exported from it with 2 layers per month",
     "the file ends 8 bytes into block 25 of 48"},
    {"CutBeforeTheYearsTheRunNeeds", 24 * block_bytes + 8, two_layers, 2000, 2000, 2, go_on, "",
     "the file ends 8 bytes into block 25 of 48"},
    {"CutAtABlockEnd", 30 * block_bytes, two_layers, 2001, 2001, 2, cut,
     "the file ends after block 30 of 48; the run needs block 48 (2001-12, layer 2); the year "
     "2000 can be exported from it with 2 layers per month",
     "the file ends after block 30 of 48"},
    {"CutWithNoCountShown", 30 * block_bytes + 4, no_count, 2000, 2001, 2, cut,
     "the file ends 4 bytes into block 31; the run needs block 48 (2001-12, layer 2); the year "
     "2000 can be exported from it with 2 layers per month",
     "the file ends 4 bytes into block 31"},
    // Not called cut, but the run needs blocks past its end.
    {"ShortWithNoCountShownIsNotCalledCut", 30 * block_bytes, no_count, 2000, 2001, 2,
     years_not_held,
     "the run asks for the years 2000 to 2001, and with 2 layers per month the file holds the "
     "year 2000",
     ""},
    {"YearBeforeTheFirst", 24 * block_bytes + 8, two_layers, 1999, 2001, 2, years_not_held,
     "the run asks for the years 1999 to 2001, and with 2 layers per month the file holds the "
     "year 2000",
     "the file ends 8 bytes into block 25 of 48"},
    // Block 1 holds another count: the file belongs to another table.
    {"AnotherTablesFileIsNotCalledCut", 24 * block_bytes + 8, another_table, 2000, 2001, 2,
     years_not_held,
     "the run asks for the years 2000 to 2001, and with 2 layers per month the file holds the "
     "year 2000",
     ""},
    {"WrongCountBeforeCut", 24 * block_bytes + 8, two_layers, 2000, 2001, 3, wrong_count,
     "the file holds 2 layers per month (blocks 1-2 are 2000-01); the run was given 3",
     "the file ends 8 bytes into block 25 of 48"},
};

class JudgeLayerCount : public ::testing::TestWithParam<judge_case> {};

TEST_P(JudgeLayerCount, BeforeTheFirstGrid) {
  const judge_case& c = GetParam();
  cell_table table;
  // With two layers these years make the 48 blocks that the messages count up to. Without a shown
  // count the total is unknown, and the text says "block 31" without "of 48".
  table.first_year = 2000;
  table.last_year = 2001;
  run_settings settings;
  settings.start_year = c.start_year;
  settings.end_year = c.end_year;
  settings.layers = c.layers;
  const model_output_survey survey = survey_model_output(c.length, cells);
  // The cases fix the order of the checks: a wrong count comes before a cut, and so does a year
  // before the table's first. Years held are whole ones: 48 blocks at 3 layers are 48 / 36, so one
  // year, 2000. A cut file still goes on when the run needs only what is there, as 2000 needs
  // blocks 1 to 24.
  const layer_count_verdict verdict = judge_layer_count(settings, table, survey, c.shown);
  EXPECT_EQ(verdict.what, c.what);
  EXPECT_EQ(verdict.reason, c.reason);
  // A wrong count ends with 1; a cut and years not held share 2.
  const int status = c.what == wrong_count ? 1 : c.what == go_on ? 0 : 2;
  EXPECT_EQ(verdict.status, status);
  // Asked with the table's years, not the run's, so a cut is reported even where the verdict is to
  // go on.
  const file_cut found = find_cut(survey, c.shown, 2000, 2001);
  // An empty text in the case means that no cut is expected.
  EXPECT_EQ(found.cut, *c.cut != '\0');
  if (found.cut) {
    EXPECT_EQ(found.text(), c.cut);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, JudgeLayerCount, ::testing::ValuesIn(judge_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
