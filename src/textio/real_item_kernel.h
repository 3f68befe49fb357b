// The kernel of the real item, for the two writers that inline it: the real
// item itself (real_item.cpp) and the grid row (grid_row.cpp), whose values
// are formatted in place without a call per value. Nothing else includes it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "textio/no_data.h"
#include "textio/real_item.h"

namespace textio::real_item_kernel {

using uint128 = unsigned __int128;

inline constexpr std::uint32_t sign_bit = 0x80000000u;
inline constexpr std::uint32_t infinity_bits = 0x7f800000u;
// Magnitudes from the single nearest 0.1 up to, not including, 10^9 take the
// fixed form. Positive singles order like their bit patterns.
inline constexpr std::uint32_t fixed_form_lower_bits =
    std::bit_cast<std::uint32_t>(0.100000001490116119384765625f);
inline constexpr std::uint32_t fixed_form_upper_bits = std::bit_cast<std::uint32_t>(1.0e9f);

inline constexpr std::uint32_t nine_digit_floor = 100'000'000;
inline constexpr std::uint32_t nine_digit_ceiling = 1'000'000'000;

// A value is m * 2^e. The decimal exponent x of its nine digits puts
// v * 10^(8 - x) in [10^8, 10^9): q = 8 - x runs from 53 for the smallest
// subnormal (x = -45) down to -30 for the largest single (x = 38).
inline constexpr int largest_scale = 53;
inline constexpr int smallest_scale = -30;
inline constexpr int smallest_decimal_exponent = -45;
inline constexpr int largest_decimal_exponent = 38;

// 5^0 .. 5^53, exact; 5^53 < 2^124.
inline constexpr auto powers_of_five = [] {
  std::array<uint128, largest_scale + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

inline constexpr int bit_length(uint128 value) {
  int length = 0;
  for (; value != 0; value >>= 1) ++length;
  return length;
}

// 10^q as multiplier * 2^-shift, the multiplier in [2^127, 2^128). A 24-bit
// mantissa times it has its top bit at 150 or 151, so the nine digits sit at
// the same place of the product whatever q is.
//
// For q >= 0 the multiplier is 5^q shifted left: exact, so the rounding of
// ties is exact too. For q < 0 it is 2^k / 5^-q rounded up, too large by
// less than 1; the product then exceeds the exact one by less than 2^24, less
// than 2^-97 of a unit of the ninth digit. Those values are at least 10^9,
// integers, and their quotient by 10^-q is a fraction r / 5^-q with 5^-q
// below 2^70: at least 2^-71 away from any whole number and from a half.
// The small excess can therefore change neither the digits nor the rounding.
struct scaled_power {
  std::uint64_t high;
  std::uint64_t low;
  int shift;
};

inline constexpr scaled_power exact_power(int q) {
  const int left = 128 - bit_length(powers_of_five[static_cast<std::size_t>(q)]);
  const uint128 aligned = powers_of_five[static_cast<std::size_t>(q)] << left;
  return {static_cast<std::uint64_t>(aligned >> 64), static_cast<std::uint64_t>(aligned), left - q};
}

// ceil(2^k / 5^t), k = 127 + bit length of 5^t, by binary long division.
inline constexpr scaled_power rounded_up_reciprocal(int t) {
  const uint128 divisor = powers_of_five[static_cast<std::size_t>(t)];
  const int k = 127 + bit_length(divisor);
  uint128 remainder = 1;
  uint128 quotient = 0;
  for (int i = 0; i < k; ++i) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
  }
  quotient += remainder != 0 ? 1 : 0;
  // 10^-t = (2^k / 5^t) * 2^-(k + t).
  return {static_cast<std::uint64_t>(quotient >> 64), static_cast<std::uint64_t>(quotient), k + t};
}

inline constexpr auto scaled_powers_of_ten = [] {
  std::array<scaled_power, largest_scale - smallest_scale + 1> table{};
  for (int q = smallest_scale; q <= largest_scale; ++q) {
    table[static_cast<std::size_t>(q - smallest_scale)] =
        q >= 0 ? exact_power(q) : rounded_up_reciprocal(-q);
  }
  return table;
}();
static_assert(std::all_of(scaled_powers_of_ten.begin(), scaled_powers_of_ten.end(),
                          [](const scaled_power& p) { return p.high >> 63 == 1; }));

// floor(b * log10(2)) for a binary exponent b, as in Ryu.
inline constexpr int decimal_exponent_of_power_of_two(int b) { return (b * 78913) >> 18; }

// m * 2^e >= 10^j, exactly, once the common power of two is taken out of
// both sides. Both must fit 128 bits, which holds for the values it is asked
// about: those in the few binades around 10^j, and subnormals.
inline constexpr bool reaches_power_of_ten(std::uint32_t m, int e, int j) {
  if (j >= 0) {
    const uint128 five_power = powers_of_five[static_cast<std::size_t>(j)];
    return e >= j ? (uint128{m} << (e - j)) >= five_power : uint128{m} >= (five_power << (j - e));
  }
  const int two_exponent = -e + j;  // m * 5^-j >= 2^(-e + j)
  return two_exponent < 0 ||
         uint128{m} * powers_of_five[static_cast<std::size_t>(-j)] >= (uint128{1} << two_exponent);
}

inline constexpr std::uint32_t mantissa_of(std::uint32_t magnitude_bits) {
  const std::uint32_t fraction_bits = magnitude_bits & 0x7fffffu;
  return (magnitude_bits >> 23) == 0 ? fraction_bits : fraction_bits | 0x800000u;
}

inline constexpr int binary_exponent_of(std::uint32_t magnitude_bits) {
  const int biased = static_cast<int>(magnitude_bits >> 23);
  return biased == 0 ? -149 : biased - 150;
}

// The bit pattern of the smallest single >= 10^j, by bisection over the
// patterns of the binades around 10^j.
inline constexpr std::uint32_t first_pattern_reaching(int j) {
  const int binary_estimate = (j * 1741647) >> 19;  // floor(j * log2(10)), within one
  const int low_biased = std::max(binary_estimate - 2 + 127, 0);
  const int high_biased = std::clamp(binary_estimate + 3 + 127, 1, 255);
  std::uint32_t low = static_cast<std::uint32_t>(low_biased) << 23;    // does not reach
  std::uint32_t high = static_cast<std::uint32_t>(high_biased) << 23;  // reaches, or infinity
  while (high - low > 1) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (reaches_power_of_ten(mantissa_of(middle), binary_exponent_of(middle), j)) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

// decade_starts[j + 45]: the pattern of the smallest single >= 10^j, for
// j = -45 .. 39; a magnitude reaches 10^j exactly when its pattern is at
// least this. The exhaustive test over all patterns proves the table through
// the exponents it produces.
inline constexpr auto decade_starts = [] {
  std::array<std::uint32_t, largest_decimal_exponent - smallest_decimal_exponent + 2> table{};
  for (int j = smallest_decimal_exponent; j <= largest_decimal_exponent + 1; ++j) {
    table[static_cast<std::size_t>(j - smallest_decimal_exponent)] = first_pattern_reaching(j);
  }
  return table;
}();
static_assert(decade_starts[0 - smallest_decimal_exponent] == std::bit_cast<std::uint32_t>(1.0f));
static_assert(decade_starts[8 - smallest_decimal_exponent] == std::bit_cast<std::uint32_t>(1.0e8f));
static_assert(decade_starts[9 - smallest_decimal_exponent] == std::bit_cast<std::uint32_t>(1.0e9f));
static_assert(decade_starts[-1 - smallest_decimal_exponent] == std::bit_cast<std::uint32_t>(0.1f));
static_assert(decade_starts[39 - smallest_decimal_exponent] == infinity_bits);
static_assert(std::is_sorted(decade_starts.begin(), decade_starts.end()) &&
              std::adjacent_find(decade_starts.begin(), decade_starts.end()) ==
                  decade_starts.end());

// 10^x <= 2^b < 10^(x+1) with x = decimal_exponent_of_power_of_two(b), for
// every binary exponent of a normalized single (subnormals reach b = -149).
// A value in [2^b, 2^(b+1)) then has the decimal exponent x or x + 1, and
// decade_starts tells which.
inline constexpr bool decimal_exponent_estimate_is_exact() {
  for (int b = -149; b <= 127; ++b) {
    const int x = decimal_exponent_of_power_of_two(b);
    if (!reaches_power_of_ten(1, b, x) || reaches_power_of_ten(1, b, x + 1)) return false;
  }
  return true;
}
static_assert(decimal_exponent_estimate_is_exact());

// round(m * 2^e * 10^q), ties to even, for m with its top bit at bit 23.
// m times the multiplier has 152 bits and the result is below 2^30, so its
// units bit is one of bits 121 to 125 of the product; m is first shifted
// left by 0 to 4 bits to move it to bit 125, which is bit 61 of the 128-bit
// high part.
inline std::uint32_t scale(std::uint32_t m, int e, int q) {
  const scaled_power& power = scaled_powers_of_ten[static_cast<std::size_t>(q - smallest_scale)];
  const std::uint64_t aligned = std::uint64_t{m} << (125 - power.shift + e);
  const uint128 low_product = uint128{aligned} * power.low;
  const uint128 high = uint128{aligned} * power.high + (low_product >> 64);
  const bool low_bits_set = static_cast<std::uint64_t>(low_product) != 0;
  const std::uint64_t floor = static_cast<std::uint64_t>(high >> 61);
  const std::uint64_t remainder = static_cast<std::uint64_t>(high) & ((std::uint64_t{1} << 61) - 1);
  const std::uint64_t half = std::uint64_t{1} << 60;
  // Above half, or exactly half with something below it or an odd floor.
  const bool up = remainder + ((floor & 1) | (low_bits_set ? 1 : 0)) > half;
  return static_cast<std::uint32_t>(floor + (up ? 1 : 0));
}

// A finite nonzero magnitude as m * 2^e with m in [2^23, 2^24): subnormals
// are shifted up to that.
struct binary_value {
  std::uint32_t m;
  int e;
};

inline binary_value normalized(std::uint32_t magnitude_bits) {
  const std::uint32_t biased = magnitude_bits >> 23;
  const std::uint32_t fraction_bits = magnitude_bits & 0x7fffffu;
  if (biased != 0) [[likely]] {
    return {fraction_bits | 0x800000u, static_cast<int>(biased) - 150};
  }
  const int shift = std::countl_zero(fraction_bits) - 8;
  return {fraction_bits << shift, -149 - shift};
}

// The value's nine significant digits as an integer in [10^8, 10^9) and the
// decimal exponent of the first one.
struct nine_digits {
  std::uint32_t digits;
  int exponent;
};

inline nine_digits round_to_nine_digits(std::uint32_t magnitude_bits) {
  const binary_value value = normalized(magnitude_bits);
  const int estimate = decimal_exponent_of_power_of_two(value.e + 23);
  const std::uint32_t next_decade =
      decade_starts[static_cast<std::size_t>(estimate + 1 - smallest_decimal_exponent)];
  const int exponent = estimate + (magnitude_bits >= next_decade ? 1 : 0);
  const std::uint32_t digits = scale(value.m, value.e, 8 - exponent);
  // Nine digits of 9.99999999...5 and above round up into the next decade.
  if (digits == nine_digit_ceiling) return {nine_digit_floor, exponent + 1};
  return {digits, exponent};
}

// The item is put together in two 64-bit words, byte i of the item in bits
// 8i to 8i+7 (columns 1-8 in the low word, 9-16 in the high one), and stored
// with two 8-byte copies. Building it in registers rather than byte by
// byte in memory avoids reading back narrow stores.
static_assert(std::endian::native == std::endian::little);

struct item_word {
  std::uint64_t low;
  std::uint64_t high;
};

inline constexpr item_word operator&(item_word a, item_word b) {
  return {a.low & b.low, a.high & b.high};
}
inline constexpr item_word operator|(item_word a, item_word b) {
  return {a.low | b.low, a.high | b.high};
}
inline constexpr item_word operator^(item_word a, item_word b) {
  return {a.low ^ b.low, a.high ^ b.high};
}

inline constexpr item_word byte_at(int position, unsigned char byte) {
  const std::uint64_t shifted = std::uint64_t{byte} << (8 * (position % 8));
  return position < 8 ? item_word{shifted, 0} : item_word{0, shifted};
}

inline constexpr item_word bytes_between(int first, int last, unsigned char byte = 0xff) {
  item_word bytes{0, 0};
  for (int i = first; i <= last; ++i) bytes = bytes | byte_at(i, byte);
  return bytes;
}

// The fixed form's magnitudes take a shorter road, in 64-bit integer
// arithmetic alone. Such a value is m * 2^e with e from -27 to 6, and its nine
// digits are round(m * 2^e * 10^p) = round(m * 5^p * 2^(e + p)), p = 8 - x
// from 0 to 9. m * 5^p is below 2^24 * 5^9 < 2^45, exact; shifted left by 19
// bits it stays below 2^64, and 2^(e + p) becomes a right shift of 13 to 37
// bits whose cut-off bits decide the rounding exactly, ties to even.
inline constexpr int fixed_form_smallest_e = static_cast<int>(fixed_form_lower_bits >> 23) - 150;
inline constexpr int fixed_form_largest_e =
    static_cast<int>((fixed_form_upper_bits - 1) >> 23) - 150;
inline constexpr int fixed_form_pre_shift = 19;
static_assert(fixed_form_smallest_e == -27 && fixed_form_largest_e == 6);
// The scaled value leaves room for the rounding increment of up to 2^36.
static_assert(((powers_of_five[9] << 24 << fixed_form_pre_shift) + (uint128{1} << 37)) >> 64 == 0);
static_assert(fixed_form_pre_shift - (fixed_form_largest_e + 0) >= 1 &&
              fixed_form_pre_shift - (fixed_form_smallest_e + 9) <= 63);

inline constexpr auto small_powers_of_five = [] {
  std::array<std::uint64_t, 10> powers{};
  for (std::size_t p = 0; p < powers.size(); ++p)
    powers[p] = static_cast<std::uint64_t>(powers_of_five[p]);
  return powers;
}();

// What the rounding takes from a value's binade and decimal exponent is
// worked out ahead, per binade of the fixed form: where in the binade the next
// decade starts (a binade holds at most one decade start), and a step for the
// exponent below that point and one for the exponent from it on.
inline constexpr std::uint32_t fixed_form_lowest_biased = fixed_form_lower_bits >> 23;
inline constexpr std::uint32_t fixed_form_binade_count =
    ((fixed_form_upper_bits - 1) >> 23) + 1 - fixed_form_lowest_biased;

// The decimal exponent of a binade's start.
inline constexpr int fixed_form_estimate(std::uint32_t binade) {
  return decimal_exponent_of_power_of_two(static_cast<int>(binade + fixed_form_lowest_biased) -
                                          150 + 23);
}

// Per binade, the pattern where the larger exponent starts.
inline constexpr auto fixed_form_next_decades = [] {
  std::array<std::uint32_t, fixed_form_binade_count> starts{};
  for (std::uint32_t i = 0; i < fixed_form_binade_count; ++i) {
    starts[i] = decade_starts[static_cast<std::size_t>(fixed_form_estimate(i) + 1 -
                                                       smallest_decimal_exponent)];
  }
  return starts;
}();

// A fixed-form value v has w = x + 1 whole digits (0 to 9) and nine digits
// D = round(v * 10^p). Its text is D's digits with the point after the first
// w; it is made as the ten digits of G = D + 9 * 10^p * floor(v), which are
// D's with a 0 inserted where the point goes: floor(v) is the number D's
// first w digits spell, because rounding never carries into the whole digits
// (a fixed-form value that is no integer lies at least one unit in the last
// place, more than five units of the ninth digit, from the next integer).
// The layout's frame then puts the point on that 0.
struct alignas(64) fixed_form_step {
  std::uint64_t multiplier = 0;     // 5^p shifted left by fixed_form_pre_shift
  std::uint64_t half_less_one = 0;  // half a unit of the digits less one
  std::uint64_t point_gap = 0;      // 9 * 10^p
  std::uint8_t shift = 0;           // the unit's bit in the scaled value
  std::uint8_t whole_shift = 0;     // floor(v) = (m << whole_pre_shift) >> whole_shift
  item_word frames[2];              // [negative]: blanks, the sign, the point, "0" bias
};

// floor(v) = m * 2^e for e from -27 to 6: m is moved up by 27 bits first, so
// that one right shift by 27 - e gives it.
inline constexpr int whole_pre_shift = -fixed_form_smallest_e;
static_assert(((std::uint64_t{1} << 24) << whole_pre_shift) >> 63 == 0);

// The frame of a fixed-form item with whole digits before the point: columns
// 3 to 12 hold the ten digits of G, each over "0" (a digit from 0 to 9 ORed
// onto "0" is its character), but "." over G's inserted 0 in column
// 3 + whole. Before them two blanks, of which the one before the number is
// "-" for a negative value; whole = 0 gives "0." with "0" in column 2.
inline constexpr item_word fixed_form_frame(bool negative, int whole) {
  item_word frame =
      bytes_between(0, 1, ' ') | bytes_between(2, 11, '0') | bytes_between(12, 15, ' ');
  frame = frame ^ byte_at(2 + whole, '0' ^ '.');
  if (whole == 0) frame = frame ^ byte_at(1, ' ' ^ '0');
  if (negative) frame = frame ^ byte_at(whole == 0 ? 0 : 1, ' ' ^ '-');
  return frame;
}

inline constexpr std::uint64_t power_of_ten(int p) {
  std::uint64_t power = 1;
  for (int i = 0; i < p; ++i) power *= 10;
  return power;
}

// fixed_form_steps[2 * binade + above]: above is 1 from the binade's next
// decade on.
inline constexpr auto fixed_form_steps = [] {
  std::array<fixed_form_step, 2 * fixed_form_binade_count> steps{};
  for (std::uint32_t i = 0; i < fixed_form_binade_count; ++i) {
    const int e = static_cast<int>(i + fixed_form_lowest_biased) - 150;
    for (int above = 0; above <= 1; ++above) {
      const int exponent = fixed_form_estimate(i) + above;
      const int p = 8 - exponent;
      // A step no value of the fixed form takes stays zero.
      if (p < 0 || p >= static_cast<int>(small_powers_of_five.size())) continue;
      const int shift = fixed_form_pre_shift - (e + p);
      const int whole = exponent + 1;
      fixed_form_step& step = steps[2 * i + static_cast<std::uint32_t>(above)];
      step.multiplier = small_powers_of_five[static_cast<std::size_t>(p)] << fixed_form_pre_shift;
      step.half_less_one = (std::uint64_t{1} << (shift - 1)) - 1;
      step.point_gap = 9 * power_of_ten(p);
      step.shift = static_cast<std::uint8_t>(shift);
      step.whole_shift = static_cast<std::uint8_t>(whole_pre_shift - e);
      step.frames[0] = fixed_form_frame(false, whole);
      step.frames[1] = fixed_form_frame(true, whole);
    }
  }
  return steps;
}();

// How the exponent form lays out its nine digits: one row per sign. The
// sign is part of the frame: "-" in place of the blank before the number.
// The digits come in twice, starting at column 3 for the one before the point
// and at column 4 for the ones after it, and the row keeps the right ones.
struct layout_row {
  item_word frame;   // blanks, the sign and the point
  item_word before;  // digits before the point
  item_word after;   // digits after the point
};

inline constexpr layout_row exponent_form_layout(bool negative) {
  constexpr int whole = 1;
  item_word frame = bytes_between(0, 1, ' ') | byte_at(2 + whole, '.');
  if (negative) frame = frame ^ byte_at(1, ' ' ^ '-');
  return {frame, bytes_between(2, 1 + whole), bytes_between(3 + whole, 11)};
}

// exponent_form_rows[negative]
inline constexpr std::array<layout_row, 2> exponent_form_rows = {exponent_form_layout(false),
                                                                 exponent_form_layout(true)};

// The nine digits of a value in [10^8, 10^9) in ASCII: the first digit by
// division, the other eight split in parallel lanes of one 64-bit word, first
// into two groups of four (32-bit lanes), then into pairs (16-bit lanes),
// then into single digits (bytes). Each lane divides by multiplying with a
// scaled reciprocal: x / 100 = (x * 10486) >> 20 for x < 10^4, and
// x / 10 = (x * 103) >> 10 for x < 100; the static_asserts below check both
// over their whole ranges. No lane's product reaches into the lane above.
inline constexpr bool divides_by_multiplying(std::uint64_t divisor, std::uint64_t multiplier,
                                             int shift, std::uint64_t below, int lane_bits) {
  for (std::uint64_t x = 0; x < below; ++x) {
    const std::uint64_t product = x * multiplier;
    if ((product >> shift) != x / divisor || product >> lane_bits != 0) return false;
  }
  return true;
}
static_assert(divides_by_multiplying(100, 10486, 20, 10'000, 32));
static_assert(divides_by_multiplying(10, 103, 10, 100, 16));

// The eight digits of a value below 10^8 as numbers 0 to 9, one a byte, the
// first in the lowest byte.
[[gnu::always_inline]] inline std::uint64_t eight_digit_lanes(std::uint32_t eight) {
  const std::uint32_t high_four = eight / 10'000;
  std::uint64_t lanes = high_four | std::uint64_t{eight - high_four * 10'000} << 32;
  std::uint64_t tens = ((lanes * 10486) >> 20) & 0x0000007f'0000007fu;
  lanes = tens | (lanes - tens * 100) << 16;
  tens = ((lanes * 103) >> 10) & 0x000f000f'000f000fu;
  return tens | (lanes - tens * 10) << 8;
}

struct digit_text {
  std::uint64_t first;  // one digit
  std::uint64_t rest;   // eight digits, the first in the lowest byte
};

[[gnu::always_inline]] inline digit_text nine_digit_text(std::uint32_t value) {
  const std::uint32_t first = value / nine_digit_floor;
  const std::uint64_t lanes = eight_digit_lanes(value - first * nine_digit_floor);
  return {'0' + std::uint64_t{first}, lanes | 0x30303030'30303030u};
}

// "E-45" to "E+38" in columns 13 to 16, indexed by exponent + 45.
inline constexpr auto exponent_texts = [] {
  std::array<std::uint64_t, largest_decimal_exponent - smallest_decimal_exponent + 1> texts{};
  for (int exponent = smallest_decimal_exponent; exponent <= largest_decimal_exponent; ++exponent) {
    const int size = exponent < 0 ? -exponent : exponent;
    const item_word text = byte_at(12, 'E') | byte_at(13, exponent < 0 ? '-' : '+') |
                           byte_at(14, static_cast<unsigned char>('0' + size / 10)) |
                           byte_at(15, static_cast<unsigned char>('0' + size % 10));
    texts[static_cast<std::size_t>(exponent - smallest_decimal_exponent)] = text.high;
  }
  return texts;
}();

[[gnu::always_inline]] inline item_word lay_out(std::uint32_t digits, const layout_row& row) {
  const digit_text text = nine_digit_text(digits);
  const std::uint64_t head = text.first;
  const std::uint64_t tail = text.rest;
  const item_word from_third{head << 16 | tail << 24, tail >> 40};
  const item_word from_fourth{head << 24 | tail << 32, tail >> 32};
  return row.frame | (from_third & row.before) | (from_fourth & row.after);
}

// The ten digits of G split into the first two and the other eight:
// G / 10^8 = (G * ceil(2^64 / 10^8)) >> 64, exact for G below 10^10 as the
// multiplier's excess times G stays below 2^64.
inline constexpr std::uint64_t ten_digit_split =
    static_cast<std::uint64_t>(((uint128{1} << 64) + nine_digit_floor - 1) / nine_digit_floor);
static_assert(uint128{nine_digit_ceiling} * 10 *
                  (uint128{ten_digit_split} * nine_digit_floor - (uint128{1} << 64)) <
              (uint128{1} << 64));

// 0 to 99 as two digits 0 to 9, the first in the low byte.
inline constexpr auto digit_pairs = [] {
  std::array<std::uint16_t, 100> pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i)
    pairs[i] = static_cast<std::uint16_t>(i / 10 | (i % 10) << 8);
  return pairs;
}();

[[gnu::always_inline]] inline item_word fixed_form_item(std::uint32_t magnitude_bits,
                                                        bool negative) {
  const std::uint32_t binade = (magnitude_bits >> 23) - fixed_form_lowest_biased;
  const std::uint32_t above = magnitude_bits >= fixed_form_next_decades[binade] ? 1 : 0;
  const fixed_form_step& step = fixed_form_steps[2 * binade + above];
  const std::uint64_t m = (magnitude_bits & 0x7fffffu) | 0x800000u;
  const std::uint64_t scaled = m * step.multiplier;
  // Adding half a unit less one, plus the unit's own lowest bit, carries into
  // the unit exactly when the cut-off part is above half, or half with an odd
  // unit: round to nearest, ties to even.
  const std::uint64_t odd = (scaled >> step.shift) & 1;
  const std::uint64_t digits = (scaled + step.half_less_one + odd) >> step.shift;
  const std::uint64_t whole_part = (m << whole_pre_shift) >> step.whole_shift;
  const std::uint64_t ten_digits = digits + whole_part * step.point_gap;
  const auto first_two = static_cast<std::uint32_t>((uint128{ten_digits} * ten_digit_split) >> 64);
  const std::uint64_t lanes = eight_digit_lanes(
      static_cast<std::uint32_t>(ten_digits - std::uint64_t{first_two} * nine_digit_floor));
  // An index rather than a branch: the sign varies from value to value.
  const item_word& frame = step.frames[negative ? 1 : 0];
  return {frame.low | std::uint64_t{digit_pairs[first_two]} << 16 | lanes << 32,
          frame.high | lanes >> 32};
}

inline item_word exponent_form_item(nine_digits number, bool negative) {
  const std::uint64_t exponent =
      exponent_texts[static_cast<std::size_t>(number.exponent - smallest_decimal_exponent)];
  return lay_out(number.digits, exponent_form_rows[negative ? 1 : 0]) | item_word{0, exponent};
}

[[gnu::always_inline]] inline char* store_item(char* out, item_word item) {
  std::memcpy(out, &item.low, 8);
  std::memcpy(out + 8, &item.high, 8);
  return out + real_item_width;
}

inline char* copy_item(char* out, const char (&text)[real_item_width + 1]) {
  std::memcpy(out, text, real_item_width);
  return out + real_item_width;
}

// Every value outside the fixed form: kept out of line, so that the callers'
// loops hold only the fixed form's registers.
[[gnu::noinline]] inline char* write_other_item(char* out, std::uint32_t bits) {
  const std::uint32_t magnitude_bits = bits & ~sign_bit;
  const bool negative = (bits & sign_bit) != 0;
  if (magnitude_bits == 0)
    return copy_item(out, negative ? " -0.00000000    " : "  0.00000000    ");
  if (magnitude_bits > infinity_bits) return copy_item(out, "             NaN");
  if (magnitude_bits == infinity_bits) {
    return copy_item(out, negative ? "       -Infinity" : "        Infinity");
  }
  return store_item(out, exponent_form_item(round_to_nine_digits(magnitude_bits), negative));
}

// The kernel, inlined into both entry points below.
[[gnu::always_inline]] inline char* write_item(char* out, std::uint32_t bits) {
  if (bits == no_data_bits) return copy_item(out, no_data_item);
  const std::uint32_t magnitude_bits = bits & ~sign_bit;
  const bool negative = (bits & sign_bit) != 0;
  if (magnitude_bits - fixed_form_lower_bits < fixed_form_upper_bits - fixed_form_lower_bits)
      [[likely]] {
    return store_item(out, fixed_form_item(magnitude_bits, negative));
  }
  return write_other_item(out, bits);
}

}  // namespace textio::real_item_kernel
