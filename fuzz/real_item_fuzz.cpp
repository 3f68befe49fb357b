// Fuzz target: the real item of a text record. Every 4 bytes of the input are
// one single-precision pattern (least significant byte first). Each is
// written by write_real_item and compared with an exact reference built on
// the C library's correctly rounded decimal conversion; a grid row of all the
// patterns is also written through the record writer and compared with the
// same items laid out by hand.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/memory_target.h"
#include "textio/real_item.h"
#include "textio/text_record.h"

namespace {

std::string right_aligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

[[noreturn]] void mismatch(std::uint32_t bits, const std::string& expected, const std::string& got,
                           const char* what) {
  std::fprintf(stderr, "%s: pattern 0x%08x\n  expected \"%s\"\n  got      \"%s\"\n", what, bits,
               expected.c_str(), got.c_str());
  std::abort();
}

// The fixed-form text of a magnitude from its nine significant digits
// ("d.ddddddddE+xx"): the decimal point moves, no digit changes. This holds
// because rounding to nine digits never carries into a new leading digit of
// a single value; comparing it with the direct conversion checks that too.
std::string fixed_from_digits(const char* scientific) {
  const std::string digits = std::string(1, scientific[0]) + std::string(scientific + 2, 8);
  const int exponent = std::atoi(scientific + 11);
  if (exponent < 0) return "0." + digits;
  return digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
         digits.substr(static_cast<std::size_t>(exponent) + 1);
}

// The 16 characters a single value must be written as.
std::string reference_real_item(float value, std::uint32_t bits) {
  if (std::isnan(value)) return right_aligned("NaN", 16);
  if (std::isinf(value)) return right_aligned(value > 0 ? "Infinity" : "-Infinity", 16);
  const std::string sign = std::signbit(value) ? "-" : "";
  const double magnitude = std::fabs(static_cast<double>(value));
  char scientific[32];
  std::snprintf(scientific, sizeof scientific, "%.8e", magnitude);

  constexpr double fixed_lower = 0.100000001490116119384765625;  // the single nearest 0.1
  if (magnitude != 0 && (magnitude < fixed_lower || magnitude >= 999999999.5)) {
    std::string text = sign + scientific;
    for (char& c : text) {
      if (c == 'e') c = 'E';
    }
    return right_aligned(text, 16);
  }
  std::string body;
  if (magnitude == 0) {
    body = "0.00000000";
  } else {
    int integer_digits = 0;
    for (float bound = 1.0f; integer_digits < 9 && magnitude >= bound; bound *= 10.0f) {
      ++integer_digits;
    }
    char fixed[32];
    std::snprintf(fixed, sizeof fixed, "%.*f", 9 - integer_digits, magnitude);
    body = fixed;
    if (integer_digits == 9) body += ".";
    if (body != fixed_from_digits(scientific)) {
      mismatch(bits, fixed_from_digits(scientific), body, "reference disagrees with itself");
    }
  }
  return right_aligned(sign + body, 12) + "    ";
}

using testing_support::memory_target;

void check_one_item(float value, std::uint32_t bits, const std::string& expected) {
  char buffer[48];
  std::memset(buffer, '#', sizeof buffer);
  char* const end = textio::write_real_item(buffer + 8, value);
  const std::string got(buffer + 8, 16);
  if (end != buffer + 8 + 16) mismatch(bits, expected, got, "wrong end pointer");
  for (int i = 0; i < 8; ++i) {
    if (buffer[i] != '#' || buffer[24 + i] != '#') mismatch(bits, expected, got, "wrote outside");
  }
  if (got != expected) mismatch(bits, expected, got, "real item");
}

void check_grid_row(const std::vector<float>& values, const std::string& expected,
                    std::size_t block_size) {
  memory_target fast(block_size);
  textio::begin_record(fast);
  textio::put_reals_with_blanks(fast, values.data(), values.size());
  textio::end_record(fast);
  memory_target itemwise(block_size);
  textio::begin_record(itemwise);
  for (float v : values) {
    textio::put_real(itemwise, v);
    textio::put_text(itemwise, " ");
  }
  textio::end_record(itemwise);
  const std::string got_fast = fast.bytes();
  const std::string got_itemwise = itemwise.bytes();
  if (got_fast != expected) mismatch(0, expected, got_fast, "grid row (put_reals_with_blanks)");
  if (got_itemwise != expected) mismatch(0, expected, got_itemwise, "grid row (put_real)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<float> values;
  std::string row;
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    const std::uint32_t bits = static_cast<std::uint32_t>(data[at]) |
                               static_cast<std::uint32_t>(data[at + 1]) << 8 |
                               static_cast<std::uint32_t>(data[at + 2]) << 16 |
                               static_cast<std::uint32_t>(data[at + 3]) << 24;
    float value;
    std::memcpy(&value, &bits, 4);
    const std::string expected = reference_real_item(value, bits);
    check_one_item(value, bits, expected);
    values.push_back(value);
    row += " " + expected + "  ";
  }
  if (values.empty()) return 0;
  row += "\r\n";
  check_grid_row(values, row, 19 + size % 64);
  return 0;
}
