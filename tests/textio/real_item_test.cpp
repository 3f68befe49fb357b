#include "textio/real_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"

namespace {

using testing_support::conversion;
using testing_support::reference_item;
using testing_support::reference_of;
using testing_support::sanitized_build;

constexpr std::size_t width = textio::real_item_width;

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

std::string item_of(float value) {
  char out[width + 8];
  std::memset(out, '#', sizeof out);
  const char* end = textio::write_real_item(out, value);
  EXPECT_EQ(end, out + width);
  EXPECT_EQ(std::string(out + width, 8), "########") << "wrote past its 16 characters";
  return std::string(out, width);
}

struct real_case {
  const char* name;
  std::uint32_t bits;
  const char* text;
};

void PrintTo(const real_case& c, std::ostream* os) { *os << c.name; }

class RealItemCase : public ::testing::TestWithParam<real_case> {};

TEST_P(RealItemCase, WritesExactText) {
  const auto& c = GetParam();
  EXPECT_EQ(item_of(from_bits(c.bits)), c.text) << c.name;
}

std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

const real_case worked_examples[] = {
    {"one_and_a_half", bits_of(1.5f), "  1.50000000    "},
    {"one_tenth", bits_of(0.1f), " 0.100000001    "},
    {"minus_one_tenth", bits_of(-0.1f), "-0.100000001    "},
    {"one_half", bits_of(0.5f), " 0.500000000    "},
    {"twelve_and_a_quarter", bits_of(12.25f), "  12.2500000    "},
    {"thirty_three_point_three", bits_of(33.3f), "  33.2999992    "},
    {"six_digit_whole", bits_of(123456.0f), "  123456.000    "},
    {"minus_one_eighty", bits_of(-180.0f), " -180.000000    "},
    {"no_data", bits_of(-9999.0f), " -9999.00000    "},
    {"zero", bits_of(0.0f), "  0.00000000    "},
    {"negative_zero", bits_of(-0.0f), " -0.00000000    "},
    {"largest_below_1e9", bits_of(999999936.0f), "  999999936.    "},
    {"one_e9", bits_of(1.0e9f), "  1.00000000E+09"},
    {"one_e10", bits_of(1.0e10f), "  1.00000000E+10"},
    {"one_e_minus5", bits_of(1.0e-5f), "  9.99999975E-06"},
    {"minus_one_e_minus5", bits_of(-1.0e-5f), " -9.99999975E-06"},
    {"largest_below_fixed_lower_bound", 0x3dccccccu, "  9.99999940E-02"},
    {"one_twelfth", bits_of(0.083333336f), "  8.33333358E-02"},
    {"largest_finite", bits_of(3.4028235e38f), "  3.40282347E+38"},
    {"positive_infinity", 0x7f800000u, "        Infinity"},
    {"negative_infinity", 0xff800000u, "       -Infinity"},
    {"not_a_number", 0x7fc00000u, "             NaN"},
};

INSTANTIATE_TEST_SUITE_P(WorkedExamples, RealItemCase, ::testing::ValuesIn(worked_examples),
                         [](const auto& info) { return std::string(info.param.name); });

const real_case hard_cases[] = {
    // The fixed form's lower bound L, the single nearest 0.1, and its neighbours.
    {"fixed_lower_bound", 0x3dcccccdu, " 0.100000001    "},
    {"above_fixed_lower_bound", 0x3dccccceu, " 0.100000009    "},
    // The upper bound: 10^9 switches to the exponent form.
    {"upper_bound", 0x4e6e6b28u, "  1.00000000E+09"},
    {"below_upper_bound", 0x4e6e6b27u, "  999999936.    "},
    // Each power of ten from 1 to 10^8 adds a whole digit; the single below it
    // does not.
    {"one", 0x3f800000u, "  1.00000000    "},
    {"below_one", 0x3f7fffffu, " 0.999999940    "},
    {"ten", 0x41200000u, "  10.0000000    "},
    {"below_ten", 0x411fffffu, "  9.99999905    "},
    {"hundred", 0x42c80000u, "  100.000000    "},
    {"below_hundred", 0x42c7ffffu, "  99.9999924    "},
    {"thousand", 0x447a0000u, "  1000.00000    "},
    {"below_thousand", 0x4479ffffu, "  999.999939    "},
    {"ten_thousand", 0x461c4000u, "  10000.0000    "},
    {"below_ten_thousand", 0x461c3fffu, "  9999.99902    "},
    {"hundred_thousand", 0x47c35000u, "  100000.000    "},
    {"below_hundred_thousand", 0x47c34fffu, "  99999.9922    "},
    {"million", 0x49742400u, "  1000000.00    "},
    {"below_million", 0x497423ffu, "  999999.938    "},
    {"ten_million", 0x4b189680u, "  10000000.0    "},
    {"below_ten_million", 0x4b18967fu, "  9999999.00    "},
    {"hundred_million", 0x4cbebc20u, "  100000000.    "},
    {"below_hundred_million", 0x4cbebc1fu, "  99999992.0    "},
    // Powers of ten the exponent form meets; the single nearest 1e-23 lies so
    // close below it that its nine digits round up into the next decade.
    {"ten_to_the_10", 0x501502f9u, "  1.00000000E+10"},
    {"near_ten_to_the_minus_10", 0x2edbe6ffu, "  1.00000001E-10"},
    {"near_ten_to_the_38", 0x7e967699u, "  9.99999968E+37"},
    {"near_ten_to_the_minus_38", 0x006ce3eeu, "  9.99999935E-39"},
    {"rounds_up_into_next_decade", 0x19416d9au, "  1.00000000E-23"},
    // Exact ties: rounded to the even last digit, up and down, in both forms.
    {"tie_rounds_up_fixed", 0x4235cc00u, "  45.4492188    "},        // 45.44921875
    {"tie_rounds_down_fixed", 0x436b2200u, "  235.132812    "},      // 235.1328125
    {"tie_rounds_down_below_one", 0x3f004000u, " 0.500976562    "},  // 0.5009765625
    {"tie_rounds_up_below_one", 0x3f00c000u, " 0.502929688    "},    // 0.5029296875
    {"tie_rounds_down_exponent", 0x3c280000u, "  1.02539062E-02"},   // 21/2048
    {"tie_rounds_up_exponent", 0x3c380000u, "  1.12304688E-02"},     // 23/2048
    // Ties beside whole digits: the whole part and the rounded decimals are
    // put together separately in the fixed form, and must not disturb each
    // other.
    {"tie_rounds_down_one_whole", 0x3f804000u, "  1.00195312    "},    // 1.001953125
    {"tie_rounds_up_one_whole", 0x3f80c000u, "  1.00585938    "},      // 1.005859375
    {"tie_rounds_down_six_whole", 0x48000004u, "  131072.062    "},    // 131072.0625
    {"tie_rounds_up_six_whole", 0x4800000cu, "  131072.188    "},      // 131072.1875
    {"tie_rounds_down_seven_whole", 0x49800001u, "  1048576.12    "},  // 1048576.125
    {"tie_rounds_up_seven_whole", 0x49800003u, "  1048576.38    "},    // 1048576.375
    {"largest_with_a_half_step", 0x4b7fffffu, "  16777215.0    "},
    // Extremes of the format.
    {"largest_finite", 0x7f7fffffu, "  3.40282347E+38"},
    {"smallest_subnormal", 0x00000001u, "  1.40129846E-45"},
    {"largest_subnormal", 0x007fffffu, "  1.17549421E-38"},
    {"smallest_normal", 0x00800000u, "  1.17549435E-38"},
    {"two_to_the_24", 0x4b800000u, "  16777216.0    "},
    {"last_half_step", 0x4affffffu, "  8388607.50    "},
    {"one_third", 0x3eaaaaabu, " 0.333333343    "},
    // Every NaN, whatever its sign and payload.
    {"negative_nan", 0xffc00000u, "             NaN"},
    {"signalling_nan", 0x7f800001u, "             NaN"},
    {"negative_nan_all_payload", 0xffffffffu, "             NaN"},
};

INSTANTIATE_TEST_SUITE_P(HardCases, RealItemCase, ::testing::ValuesIn(hard_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The reference itself is checked against the worked examples, so that the
// comparisons below rest on it.
TEST(RealItem, ReferenceAgreesWithWorkedExamples) {
  for (const auto how : {conversion::printf, conversion::to_chars}) {
    for (const auto& c : worked_examples)
      EXPECT_EQ(reference_of(from_bits(c.bits), how), c.text) << c.name;
    for (const auto& c : hard_cases)
      EXPECT_EQ(reference_of(from_bits(c.bits), how), c.text) << c.name;
  }
}

// A negative value is its magnitude's item with "-" on the blank just before
// the first digit.
TEST(RealItem, NegativeTakesTheBlankBeforeTheNumber) {
  auto check = [](const real_case& c) {
    const float value = from_bits(c.bits);
    if (std::isnan(value) || std::isinf(value) || std::signbit(value)) return;
    std::string negative = c.text;
    negative[negative.find_first_not_of(' ') - 1] = '-';
    EXPECT_EQ(item_of(-value), negative) << c.name;
  };
  for (const auto& c : worked_examples) check(c);
  for (const auto& c : hard_cases) check(c);
}

struct mismatch_log {
  std::mutex lock;
  std::vector<std::uint32_t> first;
  std::atomic<std::uint64_t> count{0};

  void note(std::uint32_t bits) {
    if (count.fetch_add(1) < 10) {
      std::lock_guard guard(lock);
      first.push_back(bits);
    }
  }
  std::string report() {
    std::string text;
    for (std::uint32_t bits : first) {
      char line[128];
      std::snprintf(line, sizeof line, "%08x: wrote \"%s\", expected \"%s\"\n", bits,
                    item_of(from_bits(bits)).c_str(), reference_of(from_bits(bits)).c_str());
      text += line;
    }
    return text;
  }
};

void compare_with_reference(std::uint32_t bits, mismatch_log& log, conversion how) {
  char written[width];
  char expected[width];
  textio::write_real_item(written, from_bits(bits));
  reference_item(from_bits(bits), expected, how);
  if (std::memcmp(written, expected, width) != 0) log.note(bits);
}

// Random bit patterns over the whole range, and again only over the fixed
// form's magnitudes, where the grid values usually lie. The second reference
// is checked here too, as the exhaustive run relies on it.
TEST(RealItem, MatchesExactReferenceOnRandomPatterns) {
  const int count = sanitized_build ? 100'000 : 1'000'000;
  const std::uint32_t fixed_lower = 0x3dcccccdu;
  const std::uint32_t fixed_upper = 0x4e6e6b28u;
  std::mt19937 generator(20240611);
  std::uniform_int_distribution<std::uint32_t> any_pattern;
  std::uniform_int_distribution<std::uint32_t> fixed_pattern(fixed_lower, fixed_upper - 1);
  mismatch_log log;
  int references_differ = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t patterns[] = {
        any_pattern(generator),
        fixed_pattern(generator) | static_cast<std::uint32_t>(generator() & 0x80000000u)};
    for (const std::uint32_t bits : patterns) {
      compare_with_reference(bits, log, conversion::printf);
      const float value = from_bits(bits);
      if (reference_of(value, conversion::printf) != reference_of(value, conversion::to_chars)) {
        ++references_differ;
      }
    }
  }
  EXPECT_EQ(log.count.load(), 0u) << log.report();
  EXPECT_EQ(references_differ, 0);
}

// Every one of the 2^32 patterns, split over two threads. Minutes long: runs
// only when asked for (ctest -L exhaustive).
TEST(RealItem, DISABLED_ExhaustiveAllPatternsMatchExactReference) {
  mismatch_log log;
  auto check_half = [&log](std::uint32_t high_bit) {
    for (std::uint32_t low = 0;; ++low) {
      compare_with_reference(high_bit | low, log, conversion::to_chars);
      if (low == 0x7fffffffu) break;
    }
  };
  std::thread positive(check_half, 0u);
  check_half(0x80000000u);
  positive.join();
  EXPECT_EQ(log.count.load(), 0u) << log.report();
}

}  // namespace
