// The free-form reader on small files: which texts it takes, how reads and
// lines relate, and which failure each malformed file gives.
#include "cells/free_form_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "support/expected_text.h"
#include "support/files.h"

namespace {

using testing_support::real_text;
using testing_support::temp_dir;
using testing_support::write_file;

// Every field starts at this value, so a field a read leaves alone shows it.
constexpr std::int32_t untouched_integer = 99;
// Shown as 99 like the integer mark, so expected texts use one mark for both kinds of field.
constexpr float untouched_real = 99.0f;

// One read per layout ('i' an integer field, 'r' a real field). The values
// of each read are listed with blanks between them, reads with " | ".
std::string values_after_reads(free_form_reader& reader, const std::vector<std::string>& layouts) {
  std::string listed;
  for (const auto& layout : layouts) {
    // Both vectors get their full size before any field is made, because the fields refer to their
    // elements and growing a vector would move them.
    std::vector<std::int32_t> integers(layout.size(), untouched_integer);
    std::vector<float> reals(layout.size(), untouched_real);
    std::vector<free_form_reader::field> fields;
    for (std::size_t i = 0; i < layout.size(); ++i) {
      if (layout[i] == 'i') {
        fields.emplace_back(integers[i]);
      } else {
        fields.emplace_back(reals[i]);
      }
    }
    reader.read_values(fields);
    // The bar goes in before the read's first value, and each value then adds its own blank, which
    // makes "1 2 3 | 8". Only the very first value has nothing before it.
    if (!listed.empty()) listed += " |";
    for (std::size_t i = 0; i < layout.size(); ++i) {
      listed += listed.empty() ? "" : " ";
      listed += layout[i] == 'i' ? std::to_string(integers[i]) : real_text(reals[i]);
    }
  }
  return listed;
}

// A file with the given bytes in a temporary directory of its own, and the reads made on it.
class reader_file {
 public:
  explicit reader_file(const std::string& bytes) : path_(dir_.prefix() + "values.txt") {
    write_file(path_, bytes);
  }
  const std::string& path() const { return path_; }

  std::string read(const std::vector<std::string>& layouts) {
    // A new reader for each call, so every call starts at the beginning of the file.
    free_form_reader reader;
    EXPECT_TRUE(reader.open(path_));
    std::string listed = values_after_reads(reader, layouts);
    reader.close();
    return listed;
  }

  // The failure text of the reads, or "no failure".
  std::string failure(const std::vector<std::string>& layouts) {
    try {
      read(layouts);
    } catch (const run_end::unhandled_failure& failure) {
      // A failure must name the file being read; this is checked here once for all the failure
      // cases.
      EXPECT_EQ(failure.file, path_);
      return failure.failure;
    }
    return "no failure";
  }

 private:
  // Declared before path_, whose initializer calls dir_.prefix(); members are initialized in the
  // order of their declaration.
  temp_dir dir_;
  std::string path_;
};

// Three integers, five reals and two integers in one read, so that a change of kind falls inside
// it.
const std::string header = "iiirrrrrii";
const std::string cell = "iiiii";

// One file, the layouts read from it in turn, and the listing expected from values_after_reads.
struct read_case {
  const char* name;
  std::string file;
  std::vector<std::string> layouts;
  std::string values;
};
// GoogleTest finds this by argument lookup and shows a case by its name instead of dumping its
// bytes.
void PrintTo(const read_case& c, std::ostream* out) { *out << c.name; }

class FreeFormReads : public ::testing::TestWithParam<read_case> {};

TEST_P(FreeFormReads, GiveTheseValues) {
  const auto& c = GetParam();
  reader_file file(c.file);
  EXPECT_EQ(file.read(c.layouts), c.values);
}

// A read goes on over as many lines as it needs, and the next read starts on a new line, dropping
// what is left of the old one. Only LF ends a line; CR counts as a blank. In "1 2\r3 4\n5\n" the
// first read therefore takes 1 2 3, the 4 is dropped with its line, and the second read gets 5.
// Blanks, line ends included, may surround a comma without making a second separator, so "1,\n2"
// gives 1 2.
INSTANTIATE_TEST_SUITE_P(
    LinesAndSeparators, FreeFormReads,
    ::testing::Values(
        read_case{"lf", "1 2 3\n4 5 6\n", {"iii", "iii"}, "1 2 3 | 4 5 6"},
        read_case{"cr_lf", "1 2 3\r\n4 5 6\r\n", {"iii", "iii"}, "1 2 3 | 4 5 6"},
        read_case{"last_line_without_end", "1 2 3\n4 5 6", {"iii", "iii"}, "1 2 3 | 4 5 6"},
        read_case{"group_over_lines", "1\n2\n\n3\n", {"iii"}, "1 2 3"},
        read_case{"rest_of_line_ignored", "1 2 3 x y\n6 7 8\n", {"iii", "iii"}, "1 2 3 | 6 7 8"},
        read_case{"blank_lines_skipped",
                  "\n \n1 2 3\n\n \t\r\n4 5 6\n\n",
                  {"iii", "iii"},
                  "1 2 3 | 4 5 6"},
        read_case{"tab_and_cr_are_blanks", "1\t2\r3\n", {"iii"}, "1 2 3"},
        read_case{"lone_cr_is_a_blank", "1 2\r3 4\n5\n", {"iii", "i"}, "1 2 3 | 5"},
        read_case{"commas_and_semicolons", "1,2 , 3;4 ;5\n", {cell}, "1 2 3 4 5"},
        read_case{"comma_after_line_end_separates", "1,\n2\n", {"ii"}, "1 2"},
        read_case{"first_read_starts_at_file_start", "  7 8\n", {"ii"}, "7 8"}),
    [](const auto& info) { return std::string(info.param.name); });

// A null leaves its field at 99. In "5,\n,7 8" the first comma ends the 5 and the second closes an
// empty field. A comma that opens the file's first line makes a null, but after skipped blank
// lines the first comma only separates: "\n  ,5 6 7" gives 5 6 7, and "\n,,5 6" has one null. With
// ",,,,\n6 7\n8\n" four fields are null, the fifth takes 6 from the next line, and the next read
// starts at 8. A slash leaves all remaining fields alone and drops the rest of its line.
INSTANTIATE_TEST_SUITE_P(
    NullsAndSlashes, FreeFormReads,
    ::testing::Values(read_case{"null_between_commas", "5,,7,8,9\n", {cell}, "5 99 7 8 9"},
                      read_case{"null_across_line_end", "5,\n,7 8\n", {"iii"}, "5 99 7"},
                      read_case{"four_commas_take_fifth_from_next_line",
                                ",,,,\n6 7\n8\n",
                                {cell, "i"},
                                "99 99 99 99 6 | 8"},
                      read_case{"comma_opening_the_read", " ,5 6\n", {"iii"}, "99 5 6"},
                      read_case{
                          "comma_after_blank_lines_separates", "\n  ,5 6 7\n", {"iii"}, "5 6 7"},
                      read_case{"two_commas_after_blank_lines", "\n,,5 6\n", {"iii"}, "99 5 6"},
                      read_case{"slash_ends_the_read",
                                "5 6/ 7 8 9\n10 11 12 13 14\n",
                                {cell, cell},
                                "5 6 99 99 99 | 10 11 12 13 14"},
                      read_case{"slash_after_blanks", "5 6 /7\n", {"iii"}, "5 6 99"},
                      read_case{"slash_before_first_value", "/ 1 2\n3\n", {"ii", "i"}, "99 99 | 3"},
                      read_case{"slash_then_blank_at_end", "1 / ", {"iii"}, "1 99 99"},
                      read_case{"slash_then_line_end_at_end", "1/\n", {"iii"}, "1 99 99"},
                      read_case{"null_then_slash", "1,,/\n", {"iii"}, "1 99 99"}),
    [](const auto& info) { return std::string(info.param.name); });

// A count with nothing after its mark stands for that many nulls, which fit either kind of field:
// "2* 5" skips an integer and a real. The comma in "2*,3" ends the repeat and adds no null of its
// own. Copies left over when the read is full are lost: "3*7 9" read into two fields gives 7 7,
// and the next read starts on the next line. 200000000 is the largest count taken, even where only
// two fields are there to fill.
INSTANTIATE_TEST_SUITE_P(
    Repeats, FreeFormReads,
    ::testing::Values(read_case{"null_repeat", "2* 3 4 5\n", {cell}, "99 99 3 4 5"},
                      read_case{"null_repeat_then_comma", "2*,3\n", {"iii"}, "99 99 3"},
                      read_case{"null_repeat_over_both_kinds", "2* 5\n", {"iri"}, "99 99 5"},
                      read_case{"integer_repeat_in_header",
                                "3*0 1.5 2.5 3.5 4.5 0.5 2000 2001\n",
                                {header},
                                "0 0 0 1.5 2.5 3.5 4.5 0.5 2000 2001"},
                      read_case{"real_repeat", "2*1.5 3\n", {"rri"}, "1.5 1.5 3"},
                      read_case{
                          "repeat_dropped_at_end_of_read", "3*7 9\n1\n", {"ii", "i"}, "7 7 | 1"},
                      read_case{"largest_count", "200000000*4\n", {"ii"}, "4 4"},
                      read_case{"repeat_at_end_of_file", "2*4", {"ii"}, "4 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ends of the 32-bit range are taken, and leading zeros do not count towards overflow,
// however many there are. A comma, semicolon or slash may follow the last digit directly.
INSTANTIATE_TEST_SUITE_P(
    Integers, FreeFormReads,
    ::testing::Values(read_case{"limits",
                                "2147483647 -2147483648 +12 -0 007\n",
                                {cell},
                                "2147483647 -2147483648 12 0 7"},
                      read_case{"ended_by_each_separator", "1,2;3/\n", {"iii"}, "1 2 3"},
                      read_case{"many_leading_zeros",
                                "000000000000012 -000000000002147483648\n",
                                {"ii"},
                                "12 -2147483648"}),
    [](const auto& info) { return std::string(info.param.name); });

// The letters e, d and q mean the same exponent, and a sign alone can open one: "2-1" is 0.2.
// Values round to the nearest single, ties to even: 16777217 lies midway between 16777216 and
// 16777218 and goes down, 16777219 goes up to 16777220. The 39-digit pair sits at the midpoint
// above the largest single and one below it, giving infinity and the largest single. The long e-46
// pair does the same at half the smallest single: the tie gives 0, a little more gives 1e-45.
// Zeros and NaNs keep their sign.
INSTANTIATE_TEST_SUITE_P(
    Reals, FreeFormReads,
    ::testing::Values(
        read_case{"mantissas", "5 5. .5 0.25 -1.5 +2 -0\n", {"rrrrrrr"}, "5 5 0.5 0.25 -1.5 2 -0"},
        read_case{"exponent_letters",
                  "1.5e3 1.5E+3 1.5d3 1.5D-3 1.5q3 1.5Q-3 2.e1 .5E1\n",
                  {"rrrrrrrr"},
                  "1500 1500 1500 0.0015 1500 0.0015 20 5"},
        read_case{"sign_only_exponent", "1.5+3 1.5-3 2-1 -4+0\n", {"rrrr"}, "1500 0.0015 0.2 -4"},
        read_case{"words",
                  "Inf -inf INFINITY +Infinity nan NaN(abc) -NAN() nAn(x_1)\n",
                  {"rrrrrrrr"},
                  "inf -inf inf inf nan nan -nan nan"},
        read_case{"nearest_single",
                  "0.1 33.3 16777217 16777219\n",
                  {"rrrr"},
                  "0.1 33.3 16777216 16777220"},
        // A double first would round these to 1 + 2^-24 and then to even, 1.
        read_case{"no_double_rounding",
                  "1.00000005960464477539062500001 1.000000059604644775390625\n",
                  {"rr"},
                  "1.0000001 1"},
        read_case{"too_large_for_a_single",
                  "3.5e38 -1e39 340282356779733661637539395458142568448 "
                  "340282356779733661637539395458142568447 1e99999999999999999999\n",
                  {"rrrrr"},
                  "inf -inf inf 3.4028235e+38 inf"},
        read_case{
            "too_small_for_a_single",
            "1e-46 -1e-46 1e-400 0e999999 "
            "7."
            "00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
            "094181060791015625e-46 "
            "7."
            "00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
            "094181060791015625000001e-46 "
            "1.4e-45\n",
            {"rrrrrrr"},
            "0 -0 0 0 0 1e-45 1e-45"},
        read_case{"integer_in_real_field", "12\n", {"r"}, "12"}),
    [](const auto& info) { return std::string(info.param.name); });

// One file, its layouts, and the expected failure text without the path, which
// reader_file::failure checks by itself.
struct failure_case {
  const char* name;
  std::string file;
  std::vector<std::string> layouts;
  std::string failure;
};
void PrintTo(const failure_case& c, std::ostream* out) { *out << c.name; }

// A suite of its own, so that these cases run the failure test and not the value test.
class FreeFormFailures : public ::testing::TestWithParam<failure_case> {};

TEST_P(FreeFormFailures, EndTheRunWithThisFailure) {
  const auto& c = GetParam();
  reader_file file(c.file);
  EXPECT_EQ(file.failure(c.layouts), c.failure);
}

const std::string end_of_file = "end of file";
const std::string no_digit = "real number without any digit in its mantissa";
// Adds the position, counted from 1 over the fields of the read: at("bad integer", 3) is "bad
// integer in field 3 of the read". The two constants above are used without it, as those failures
// name no field.
std::string at(const std::string& failure, int position) {
  return failure + " in field " + std::to_string(position) + " of the read";
}

// A file that runs out inside an unfinished value reports the end of file, not a bad value: "1.5E"
// fails here, while "1.5E \n" is a bad real number. A slash as the very last byte fails too,
// though "1 / " with one more blank is read. As CR ends no line, "1 2 3\r4 5 6\r" is a single
// line: the first read drops its second half and the second read finds nothing.
INSTANTIATE_TEST_SUITE_P(
    EndOfFile, FreeFormFailures,
    ::testing::Values(
        failure_case{"empty_file", "", {header}, end_of_file},
        failure_case{"blank_lines_only", "\n \r\n\t\n", {header}, end_of_file},
        failure_case{"too_few_values", "1 2", {"iii"}, end_of_file},
        failure_case{"cr_only_lines_are_one_line", "1 2 3\r4 5 6\r", {"iii", "iii"}, end_of_file},
        failure_case{"slash_is_last_byte", "1 /", {"iii"}, end_of_file},
        failure_case{"after_sign", "1 -", {"ii"}, end_of_file},
        failure_case{"after_real_sign", "+", {"r"}, end_of_file},
        failure_case{"after_exponent_letter", "1.5E", {"r"}, end_of_file},
        failure_case{"after_exponent_sign", "1.5d-", {"r"}, end_of_file},
        failure_case{"after_sign_only_exponent", "1.5+", {"r"}, end_of_file},
        failure_case{"after_repeat_mark", "2*", {"ii"}, end_of_file},
        failure_case{"inside_a_word", "Infin", {"r"}, end_of_file},
        failure_case{"inside_a_nan_tag", "NaN(ab", {"r"}, end_of_file}),
    [](const auto& info) { return std::string(info.param.name); });

// The position is that of the field being filled, so 12.0 as the third value is reported in field
// 3. The byte order mark stands in a literal of its own because a hex escape would swallow the
// digit after it. The nul byte needs an explicit length, or the string would stop there; its octal
// escape ends after three digits, leaving the 3 as a character. A mantissa without digits has its
// own failure, and "1 ." shows that it takes precedence over the end of the file.
INSTANTIATE_TEST_SUITE_P(
    BadValues, FreeFormFailures,
    ::testing::Values(
        failure_case{"byte_order_mark",
                     "\xEF\xBB\xBF"
                     "1 2 3\n",
                     {header},
                     at("bad integer", 1)},
        failure_case{"decimal_point_in_integer", "1 2 12.0 4 5\n", {cell}, at("bad integer", 3)},
        failure_case{"exponent_in_integer", "1 2 1e2 4 5\n", {cell}, at("bad integer", 3)},
        failure_case{"sign_without_digits", "+ 1\n", {"ii"}, at("bad integer", 1)},
        failure_case{"letter_in_integer", "1 2x\n", {"ii"}, at("bad integer", 2)},
        failure_case{"nul_byte", std::string("1 2\0003\n", 7), {"ii"}, at("bad integer", 2)},
        failure_case{"above_largest", "2147483648\n", {"i"}, at("integer overflow", 1)},
        failure_case{"below_smallest", "1 -2147483649\n", {"ii"}, at("integer overflow", 2)},
        failure_case{"many_digits", "99999999999999999999999\n", {"i"}, at("integer overflow", 1)},
        failure_case{"second_point", "1.2.3\n", {"r"}, at("bad real number", 1)},
        failure_case{"letter_after_real", "1 1.5x\n", {"rr"}, at("bad real number", 2)},
        failure_case{"exponent_letter_without_digits", "1.5E \n", {"r"}, at("bad real number", 1)},
        failure_case{
            "sign_only_exponent_without_digits", "1.5+ \n", {"r"}, at("bad real number", 1)},
        failure_case{"exponent_sign_without_digits", "1.5e+,\n", {"r"}, at("bad real number", 1)},
        failure_case{"sign_alone", "- \n", {"r"}, at("bad real number", 1)},
        failure_case{"word", "abc\n", {"r"}, at("bad real number", 1)},
        failure_case{"word_after_infinity", "Infx\n", {"r"}, at("bad real number", 1)},
        failure_case{"unclosed_nan_tag", "NaN(ab \n", {"r"}, at("bad real number", 1)},
        failure_case{"text_after_nan_tag", "NaN(ab)c\n", {"r"}, at("bad real number", 1)},
        failure_case{"lone_point", ".\n", {"r"}, no_digit},
        failure_case{"signed_point_with_exponent", "-.e5\n", {"r"}, no_digit},
        failure_case{"lone_point_at_end_of_file", "1 .", {"rr"}, no_digit}),
    [](const auto& info) { return std::string(info.param.name); });

// A repeated value must suit every field it reaches. In "4*7 1.5" the 7 fills the three integers
// and fails at the real in field 4; in "3*1.5" after three integers, fields 4 and 5 take it and
// the integer in field 6 fails. With "2*1.5" the very first field is an integer, so the value
// itself is refused as a bad integer. A count has no sign: "+2" is read as an integer, and the
// mark after it is the bad character. 200000001 is one above the largest count.
INSTANTIATE_TEST_SUITE_P(
    BadRepeats, FreeFormFailures,
    ::testing::Values(
        failure_case{"count_of_zero", "1 0*5\n", {"iii"}, at("repeat count of zero", 2)},
        failure_case{
            "count_too_large", "200000001*5\n", {"ii"}, at("repeat count above 200000000", 1)},
        failure_case{"count_with_many_digits",
                     "99999999999999999999*5\n",
                     {"ii"},
                     at("repeat count above 200000000", 1)},
        failure_case{"integer_into_real_field",
                     "4*7 1.5\n",
                     {header},
                     at("repeated value of the other kind", 4)},
        failure_case{"real_into_integer_field",
                     "1 2 3 3*1.5\n",
                     {"iiirri"},
                     at("repeated value of the other kind", 6)},
        failure_case{"value_of_the_wrong_kind", "2*1.5\n", {"ii"}, at("bad integer", 1)},
        failure_case{"signed_count", "+2*5\n", {"ii"}, at("bad integer", 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// Mantissas and exponents far longer than any single needs.
TEST(FreeFormReader, LongDigitStrings) {
  // Sixty zeros make four numbers: 1e-61 times 1e61 is 1; an exponent of zeros ending in 1 gives
  // 10; 1e60 times 1e-60 is 1; and 1e61 plus 1, times 1e-60, rounds to 10.
  const std::string zeros(60, '0');
  const std::string file = "0." + zeros + "1e61 " + "1e" + zeros + "1 " + "1" + zeros + "e-60 " +
                           "1" + zeros + "1e-60\n";
  EXPECT_EQ(reader_file(file).read({"rrrr"}), "1 10 1 10");
}

TEST(FreeFormReader, OpenFailsQuietlyOnMissingFileAndDirectory) {
  temp_dir dir;
  free_form_reader reader;
  // open answers false instead of ending the run, which leaves the caller to say what a file that
  // cannot be opened means.
  EXPECT_FALSE(reader.open(dir.prefix() + "missing.txt"));
  EXPECT_FALSE(reader.open(dir.prefix()));
}

TEST(FreeFormReader, FailureReportNamesPathAndActiveRead) {
  reader_file file("1 x\n");
  try {
    file.read({"ii"});
    FAIL() << "the read should have ended the run";
  } catch (const run_end::unhandled_failure& failure) {
    const std::string report = run_end::failure_report(failure);
    EXPECT_NE(report.find(file.path() + ": bad integer in field 2 of the read\n"),
              std::string::npos);
    // Stops the test here if the list is empty, as front() on an empty vector is undefined.
    ASSERT_FALSE(failure.calls.empty());
    EXPECT_EQ(failure.calls.front(), "read_values");
  }
}

// The file is taken in blocks: values, skipped lines and line ends that
// straddle a block's end read as anywhere else.
TEST(FreeFormReader, ValuesAcrossBlockEnds) {
  constexpr std::size_t block = free_form_reader::block_size;
  // The first block ends after 123 and the next begins with 456.
  const std::string integer_across = std::string(block - 3, ' ') + "123456 7\n8\n";
  EXPECT_EQ(reader_file(integer_across).read({"ii", "i"}), "123456 7 | 8");

  // Here 1.25 closes the first block and its exponent opens the second, giving 12.5.
  const std::string real_across = std::string(block - 4, ' ') + "1.25e+1\n";
  EXPECT_EQ(reader_file(real_across).read({"r"}), "12.5");

  // The rest of the first line fills more than three blocks, all of which must be skipped before
  // the second read finds its 2.
  const std::string long_first_line = "1 " + std::string(3 * block, 'x') + "\n2\n";
  EXPECT_EQ(reader_file(long_first_line).read({"i", "i"}), "1 | 2");

  // The longest value a reader takes, 1024 bytes, runs over a block end; one
  // byte more is refused there, without gathering the rest.
  const std::string blanks = std::string(block - 514, ' ');
  // The 2, its blank and the blanks after it take block - 512 bytes, so the 1024-byte value lies
  // half in the first block and half in the second.
  const std::string longest_value = "2 " + blanks + std::string(1023, '0') + "5 3\n";
  EXPECT_EQ(reader_file(longest_value).read({"iii"}), "2 5 3");
  const std::string too_long = "2 " + blanks + std::string(2 * block, '0') + "5 3\n";
  EXPECT_EQ(reader_file(too_long).failure({"iii"}),
            "value longer than 1024 characters in field 2 of the read");
  // 1024 zeros and the 5 make 1025 bytes, the shortest value that is refused.
  const std::string one_past = "2 " + blanks + std::string(1024, '0') + "5 3\n";
  EXPECT_EQ(reader_file(one_past).failure({"iii"}),
            "value longer than 1024 characters in field 2 of the read");

  // The slash is the last byte of the block and of the file. It must give the same failure as in a
  // short file, so the reader has to look for a next block before it decides.
  const std::string slash_at_block_end = std::string(block - 2, ' ') + "1/";
  EXPECT_EQ(reader_file(slash_at_block_end).failure({"ii"}), end_of_file);
}

TEST(FreeFormReader, NullKeepsAnyPriorValue) {
  reader_file file(",2.5\n");
  free_form_reader reader;
  ASSERT_TRUE(reader.open(file.path()));
  // A value other than the usual 99, to show that a null keeps whatever the variable held and
  // writes no fixed default.
  float first = -7.25f;
  float second = 0;
  reader.read_values({first, second});
  EXPECT_EQ(first, -7.25f);
  EXPECT_EQ(second, 2.5f);
}

}  // namespace
