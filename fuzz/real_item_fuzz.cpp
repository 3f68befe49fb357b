// Fuzz target: the real item of a text record. Every 4 bytes of the input are
// one single-precision pattern (least significant byte first). Each is
// written by write_real_item and compared with the exact reference of
// tests/support/fixtures.h, built on the C library's correctly rounded
// decimal conversions; a grid row of all the
// patterns is also written through the record writer and compared with the
// same items laid out by hand.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/memory_target.h"
#include "textio/real_item.h"
#include "textio/text_record.h"

namespace {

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

// The reference item (the one the unit tests use), checked against itself:
// both exact conversions give the same item, and a fixed-form item's digits
// are those of the exponent form with the decimal point moved.
std::string reference_real_item(float value, std::uint32_t bits) {
  const std::string item = testing_support::reference_of(value);
  const std::string other =
      testing_support::reference_of(value, testing_support::conversion::to_chars);
  if (other != item) mismatch(bits, item, other, "reference disagrees with itself");
  const double magnitude = std::fabs(static_cast<double>(value));
  if (std::isfinite(value) && item.ends_with("    ") && magnitude != 0) {
    char scientific[32];
    std::snprintf(scientific, sizeof scientific, "%.8e", magnitude);
    const std::string aligned = item.substr(0, 12);
    const std::string body = aligned.substr(aligned.find_last_of(" -") + 1);
    if (body != fixed_from_digits(scientific)) {
      mismatch(bits, fixed_from_digits(scientific), body, "reference disagrees with itself");
    }
  }
  return item;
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
