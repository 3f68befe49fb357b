#include "cells/free_form_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/run_end.h"

namespace {

constexpr int end_of_file = -1;
constexpr std::uint64_t largest_repeat = 200000000;
constexpr const char* end_of_file_failure = "end of file";

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_comma(int c) { return c == ',' || c == ';'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_exponent_letter(char c) {
  return c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q';
}

// Bytes that end a value: blanks, the line end, comma, semicolon and slash.
constexpr std::array<bool, 256> value_end_table = [] {
  std::array<bool, 256> table{};
  for (const char c : {' ', '\t', '\r', '\n', ',', ';', '/'})
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();
bool ends_value(char c) { return value_end_table[static_cast<unsigned char>(c)]; }

// Bytes that a value of each kind may hold, repeats (r*v) included. A real's
// letters are those of exponents, Inf, Infinity and NaN; after the "(" of a
// NaN tag any byte goes, up to the end of the value.
constexpr std::array<bool, 256> bytes_of(std::string_view extra) {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("0123456789+-*"))
    table[static_cast<unsigned char>(c)] = true;
  for (const char c : extra) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> integer_bytes = bytes_of("");
constexpr std::array<bool, 256> real_bytes = bytes_of(".()adefinqtyADEFINQTY");

enum class scan_stop { value_end, impossible_byte, limit };

// Moves p over the value's bytes up to limit, stopping at the byte that ends
// the value or at one the value cannot hold (neither taken).
scan_stop scan_value(const char*& p, const char* limit, const std::array<bool, 256>& possible,
                     bool& in_tag) {
  for (; p != limit; ++p) {
    const char c = *p;
    if (ends_value(c)) return scan_stop::value_end;
    if (in_tag) continue;
    if (!possible[static_cast<unsigned char>(c)]) return scan_stop::impossible_byte;
    if (c == '(') in_tag = true;
  }
  return scan_stop::limit;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view text, std::string_view word) {
  return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(),
                                                  [](char a, char b) { return lower(a) == b; });
}

bool starts_word(std::string_view text, std::string_view word) {
  return text.size() <= word.size() && same_letters(text, word.substr(0, text.size()));
}

// Decimal digits as a count, held at limit + 1 once it passes limit.
std::uint64_t saturated_number(std::string_view digits, std::uint64_t limit) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) value = limit + 1;
  }
  return value;
}

// The written parts of a real that has the right shape.
struct real_parts {
  bool negative = false;
  std::string_view mantissa;  // digits with at most one point
  char exponent_sign = '+';
  std::string_view exponent_digits;
};

// Whether a real the converter found out of range has a magnitude of at
// least 1 (it overflowed) rather than below 1 (it underflowed to zero).
bool overflowed(const real_parts& parts) {
  const std::string_view m = parts.mantissa;
  const std::size_t point = std::min(m.find('.'), m.size());
  const std::size_t first = m.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const std::int64_t leading_power =
      first < point ? static_cast<std::int64_t>(point - first) - 1
                    : static_cast<std::int64_t>(point) - static_cast<std::int64_t>(first);
  constexpr std::uint64_t exponent_limit = 1'000'000'000'000;
  const auto exponent =
      static_cast<std::int64_t>(saturated_number(parts.exponent_digits, exponent_limit));
  return leading_power + (parts.exponent_sign == '-' ? -exponent : exponent) >= 0;
}

// Rounds the decimal text to the nearest single, ties to even, in one step:
// going through a double first would round twice. The converter wants the
// exponent after "e", so D, Q and the sign-only exponent are rewritten.
float converted_real(const real_parts& parts, std::string& text) {
  text.clear();
  if (parts.negative) text += '-';
  text.append(parts.mantissa);
  if (!parts.exponent_digits.empty()) {
    text += 'e';
    text += parts.exponent_sign;
    text.append(parts.exponent_digits);
  }
  float value = 0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Reported when the value rounds to an infinity or to zero; the
    // converter then leaves value as it was.
    // A conversion in floating-point arithmetic would raise the flag too.
    const bool too_large = overflowed(parts);
    platform::raise_fp_flags(too_large ? platform::fp_overflow : platform::fp_underflow);
    const float magnitude = too_large ? std::numeric_limits<float>::infinity() : 0.0f;
    return parts.negative ? -magnitude : magnitude;
  }
  return value;
}

// The decimal digits at the start of 8 bytes, worked on as one word (byte i
// of the text in bits 8i to 8i+7): how many there are, and their value when
// fewer than 8. A byte is a digit when, less '0', its high half is zero and
// adding 6 to it does not carry into its high half. A carry from a byte that
// is not a digit can only spoil the bytes after it, which do not count.
static_assert(std::endian::native == std::endian::little);

struct short_number {
  int digits;
  std::uint64_t value;
};

short_number leading_digits(const char* text) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  word ^= 0x30303030'30303030u;
  const std::uint64_t not_digits = (word | (word + 0x06060606'06060606u)) & 0xf0f0f0f0'f0f0f0f0u;
  if (not_digits == 0) return {8, 0};
  const int digits = std::countr_zero(not_digits) / 8;
  if (digits == 0) return {0, 0};
  // The digits moved to the top of the word, zeros (leading zeros of the
  // number) below them; then pairs, fours and the eight are combined.
  word <<= 64 - 8 * digits;
  word = (word * 10) + (word >> 8);
  word = (((word & 0x000000ff'000000ffu) * (100 + (std::uint64_t{1000000} << 32))) +
          (((word >> 16) & 0x000000ff'000000ffu) * (1 + (std::uint64_t{10000} << 32)))) >>
         32;
  return {digits, word};
}

// Blanks and the line end: what may part the values of a plain group.
constexpr std::array<bool, 256> plain_separator_table = [] {
  std::array<bool, 256> table{};
  for (const char c : {' ', '\t', '\r', '\n'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
bool parts_plain_values(char c) { return plain_separator_table[static_cast<unsigned char>(c)]; }

// A plain value is read without checking for the block's end: a sign, ten
// digits (eight at once) and the byte after them, so none starts closer to
// the end than this.
constexpr std::ptrdiff_t longest_plain_value = 12;

// Reads count plain integers from p into values and returns the byte after
// the last one, or nullptr when the group is not plain: a value that is no
// plain integer or does not fit, a byte other than a blank or a line end
// after any but the last value, or a value starting after last_start.
[[gnu::always_inline]] inline const char* plain_integer_group(const char* p, const char* last_start,
                                                              std::int32_t* values,
                                                              std::size_t count) {
  for (std::size_t index = 0; index < count; ++index) {
    while (p <= last_start && parts_plain_values(*p)) ++p;
    if (p > last_start) return nullptr;
    const bool negative = *p == '-';
    if (is_sign(*p)) ++p;
    const char* const first_digit = p;
    std::uint64_t magnitude = 0;
    const short_number number = leading_digits(p);
    if (number.digits < 8) [[likely]] {
      magnitude = number.value;
      p += number.digits;
    } else {
      for (; p - first_digit < 10 && is_digit(*p); ++p) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
      }
      if (magnitude > (negative ? 2147483648u : 2147483647u)) return nullptr;
    }
    if (p == first_digit) return nullptr;
    // A comma, semicolon or slash ends the value, but only the last one's.
    if (!parts_plain_values(*p) && (index + 1 < count || !ends_value(*p))) return nullptr;
    const auto whole = static_cast<std::int64_t>(magnitude);
    values[index] = static_cast<std::int32_t>(negative ? -whole : whole);
  }
  return p;
}

// The byte after the next line end, or nullptr when the block holds none.
const char* past_line_end(const char* p, const char* end) {
  // After a group of values the line end mostly comes next.
  if (p != end && *p == '\n') return p + 1;
  if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') return p + 2;
  const void* line_end = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  return line_end == nullptr ? nullptr : static_cast<const char*>(line_end) + 1;
}

}  // namespace

free_form_reader::free_form_reader() : block_(new char[block_size]) {}
free_form_reader::~free_form_reader() = default;

bool free_form_reader::open(std::string_view path) {
  close();
  path_ = path;
  if (!file_.open(path)) return false;
  first_read_ = true;
  return true;
}

void free_form_reader::close() {
  file_.close();
  pos_ = end_ = nullptr;
  next_offset_ = 0;
  file_ended_ = false;
}

void free_form_reader::fail(const std::string& failure) const { run_end::fail(path_, failure); }

void free_form_reader::fail_at(const char* failure, std::size_t position) const {
  fail(std::string(failure) + " in field " + std::to_string(position) + " of the read");
}

// The file is taken in large blocks; pos_ == end_ means the block is used up.
bool free_form_reader::refill() {
  if (file_ended_ || !file_.is_open()) return false;
  run_end::end_if_interrupted([this] { return run_end::while_reading(path_); });
  const std::int64_t got = file_.read_at(next_offset_, block_.get(), block_size);
  if (got < 0) fail("read failure: " + file_.error());
  pos_ = block_.get();
  end_ = pos_ + got;
  next_offset_ += static_cast<std::uint64_t>(got);
  file_ended_ = got == 0;
  return got > 0;
}

int free_form_reader::peek() {
  if (pos_ == end_ && !refill()) return end_of_file;
  return static_cast<unsigned char>(*pos_);
}

void free_form_reader::skip_blanks_on_line() {
  while (is_blank(peek())) ++pos_;
}

void free_form_reader::skip_blanks_and_line_ends() {
  for (int c = peek(); is_blank(c) || c == '\n'; c = peek()) ++pos_;
}

void free_form_reader::skip_rest_of_line() {
  while (pos_ != end_ || refill()) {
    const void* line_end = std::memchr(pos_, '\n', static_cast<std::size_t>(end_ - pos_));
    if (line_end != nullptr) {
      pos_ = static_cast<const char*>(line_end) + 1;
      return;
    }
    pos_ = end_;
  }
}

// Moves past the next line end when the block holds it, reading nothing.
bool free_form_reader::skip_line_end_in_block() {
  if (pos_ == end_) return false;
  // After a group of values the line end mostly comes next.
  if (*pos_ == '\n') {
    ++pos_;
    return true;
  }
  const void* line_end = std::memchr(pos_, '\n', static_cast<std::size_t>(end_ - pos_));
  if (line_end == nullptr) return false;
  pos_ = static_cast<const char*>(line_end) + 1;
  return true;
}

// The text from here up to the byte that ends the value (not taken). It
// points into the block unless the value runs over the block's end. A byte
// the value cannot hold ends the text at once, taken with it, and so does
// the byte past longest_value: the rest is never gathered.
free_form_reader::token free_form_reader::take_token(bool integer_field) {
  const auto& possible = integer_field ? integer_bytes : real_bytes;
  bool in_tag = false;
  // The bytes the value may still take, and one more that shows it too long.
  std::size_t room = longest_value + 1;
  auto scan = [&]() {
    const char* const from = pos_;
    const char* const limit = static_cast<std::size_t>(end_ - pos_) > room ? pos_ + room : end_;
    scan_stop stop = scan_value(pos_, limit, possible, in_tag);
    room -= static_cast<std::size_t>(pos_ - from);
    if (stop == scan_stop::impossible_byte) ++pos_;
    return stop;
  };
  auto end_of = [&](scan_stop stop) {
    if (stop == scan_stop::value_end) return token_end::value_end;
    return stop == scan_stop::impossible_byte ? token_end::impossible_byte : token_end::too_long;
  };

  const char* start = pos_;
  scan_stop stop = scan();
  if (stop != scan_stop::limit || room == 0) {
    return {std::string_view(start, static_cast<std::size_t>(pos_ - start)), end_of(stop)};
  }
  spill_.assign(start, pos_);
  while (refill()) {
    start = pos_;
    stop = scan();
    spill_.append(start, pos_);
    if (stop != scan_stop::limit || room == 0) return {spill_, end_of(stop)};
  }
  return {spill_, token_end::end_of_file};
}

void free_form_reader::read_values(std::span<const field> fields) {
  // A group of plain integers on the next line, all within the block (every
  // line of a cell table), cannot fail: it is read before the call joins the
  // trace of a failure.
  const bool at_line = first_read_ || skip_line_end_in_block();
  first_read_ = false;
  if (at_line && take_plain_integer_group(fields)) return;

  run_end::active_call call("read_values");
  if (!at_line) skip_rest_of_line();

  std::size_t index = 0;
  // A comma that opens the read's first line stands after a missing value;
  // once the read has passed a line end, a leading comma only separates.
  bool after_comma = false;
  skip_blanks_on_line();
  if (is_comma(peek())) {
    ++pos_;
    ++index;
    after_comma = true;
  }
  while (index < fields.size()) {
    skip_blanks_and_line_ends();
    const int c = peek();
    if (c == end_of_file) fail(end_of_file_failure);
    if (is_comma(c)) {
      ++pos_;
      if (after_comma) ++index;
      after_comma = true;
      continue;
    }
    if (c == '/') {
      ++pos_;
      // A slash must be followed by something for the read to end normally.
      if (peek() == end_of_file) fail(end_of_file_failure);
      return;
    }
    index = read_item(fields, index);
    after_comma = false;
  }
}

// Takes one value or one repeat (r*v, r*) for the fields from index on, and
// gives the index of the first field it did not reach.
std::size_t free_form_reader::read_item(std::span<const field> fields, std::size_t index) {
  if (fields[index].is_integer() && take_plain_integer(*fields[index].integer)) return index + 1;
  const token item = take_token(fields[index].is_integer());
  if (item.end == token_end::too_long) {
    static_assert(longest_value == 1024, "the failure text names the limit");
    fail_at("value longer than 1024 characters", index + 1);
  }
  const std::size_t taken = read_value_or_repeat(fields, index, item);
  // A value cut at a byte it cannot hold was refused above, whatever came
  // before the byte.
  if (item.end == token_end::impossible_byte) {
    fail_at(fields[index].is_integer() ? "bad integer" : "bad real number", index + 1);
  }
  return taken;
}

std::size_t free_form_reader::read_value_or_repeat(std::span<const field> fields, std::size_t index,
                                                   const token& item) {
  const std::string_view text = item.text;
  const bool ended_by_end_of_file = item.end == token_end::end_of_file;
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  if (digits == 0 || digits == text.size() || text[digits] != '*') {
    set_field(fields[index], text, ended_by_end_of_file, index + 1);
    return index + 1;
  }

  const std::uint64_t count = saturated_number(text.substr(0, digits), largest_repeat);
  if (count == 0) fail_at("repeat count of zero", index + 1);
  if (count > largest_repeat) fail_at("repeat count above 200000000", index + 1);
  // A repeat reaching past the read's last field ends with the read.
  const std::size_t reached = static_cast<std::size_t>(
      std::min<std::uint64_t>(fields.size(), static_cast<std::uint64_t>(index) + count));
  const std::string_view value = text.substr(digits + 1);
  if (value.empty()) {
    if (ended_by_end_of_file) fail(end_of_file_failure);
    return reached;  // r null values
  }

  const field& first = fields[index];
  set_field(first, value, ended_by_end_of_file, index + 1);
  for (std::size_t i = index + 1; i < reached; ++i) {
    if (fields[i].is_integer() != first.is_integer()) {
      fail_at("repeated value of the other kind", i + 1);
    }
    if (first.is_integer()) {
      *fields[i].integer = *first.integer;
    } else {
      *fields[i].real = *first.real;
    }
  }
  return reached;
}

// Plain integers of up to ten digits, within the block, are nearly every
// value of a cell table: they are read straight from the block. Anything
// else is left for the general path, which also reports failures.
bool free_form_reader::take_plain_integer(std::int32_t& value) {
  const char* p = pos_;
  const bool negative = p != end_ && *p == '-';
  if (p != end_ && is_sign(*p)) ++p;
  const char* const first_digit = p;
  std::uint64_t magnitude = 0;
  while (p != end_ && p - first_digit < 10 && is_digit(*p)) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
    ++p;
  }
  if (p == first_digit || p == end_ || !ends_value(*p)) return false;
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return false;
  const auto whole = static_cast<std::int64_t>(magnitude);
  value = static_cast<std::int32_t>(negative ? -whole : whole);
  pos_ = p;
  return true;
}

// A group of plain integers parted only by blanks and line ends, all of it
// within the block: every line of a cell table. The values are taken in one
// pass and stored only when the whole group has been read; anything else (a
// comma, a slash, a repeat, a value the block cuts off, a failure) leaves the
// position untouched for the general path.
bool free_form_reader::take_plain_integer_group(std::span<const field> fields) {
  constexpr std::size_t largest_group = 16;
  if (fields.size() > largest_group || end_ - pos_ < longest_plain_value) return false;
  if (!std::all_of(fields.begin(), fields.end(), [](const field& f) { return f.is_integer(); }))
    return false;
  std::int32_t values[largest_group];
  const char* const p =
      plain_integer_group(pos_, end_ - longest_plain_value, values, fields.size());
  if (p == nullptr) return false;
  for (std::size_t index = 0; index < fields.size(); ++index)
    *fields[index].integer = values[index];
  pos_ = p;
  return true;
}

std::size_t free_form_reader::read_plain_integer_groups(std::int32_t* values,
                                                        std::size_t group_size,
                                                        std::size_t max_groups) {
  if (end_ - pos_ < longest_plain_value) return 0;
  const char* const last_start = end_ - longest_plain_value;
  std::size_t groups = 0;
  const char* p = pos_;
  for (; groups < max_groups; ++groups) {
    // Each read starts on the line after the one where the previous stopped.
    const char* const line = first_read_ ? p : past_line_end(p, end_);
    if (line == nullptr) break;
    const char* const after = plain_integer_group(line, last_start, values, group_size);
    if (after == nullptr) break;
    first_read_ = false;
    p = after;
    values += group_size;
  }
  pos_ = p;
  return groups;
}

void free_form_reader::set_field(const field& target, std::string_view text, bool at_end_of_file,
                                 std::size_t position) {
  if (target.is_integer()) {
    *target.integer = integer_value(text, at_end_of_file, position);
  } else {
    *target.real = real_value(text, at_end_of_file, position);
  }
}

std::int32_t free_form_reader::integer_value(std::string_view text, bool at_end_of_file,
                                             std::size_t position) {
  const bool negative = text.front() == '-';
  const std::size_t first_digit = is_sign(text.front()) ? 1 : 0;
  if (first_digit == text.size()) {
    if (at_end_of_file) fail(end_of_file_failure);
    fail_at("bad integer", position);
  }
  const std::string_view digits = text.substr(first_digit);
  if (!std::all_of(digits.begin(), digits.end(), is_digit)) fail_at("bad integer", position);
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  const std::uint64_t magnitude = saturated_number(digits, limit);
  if (magnitude > limit) fail_at("integer overflow", position);
  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

float free_form_reader::real_value(std::string_view text, bool at_end_of_file,
                                   std::size_t position) {
  real_parts parts;
  parts.negative = text.front() == '-';
  const std::string_view body = text.substr(is_sign(text.front()) ? 1 : 0);
  auto bad_real = [&]() { fail_at("bad real number", position); };
  auto broken_off = [&]() {
    if (at_end_of_file) fail(end_of_file_failure);
    bad_real();
  };
  if (body.empty()) broken_off();

  if (is_letter(body.front())) {
    const float sign = parts.negative ? -1.0f : 1.0f;
    if (same_letters(body, "inf") || same_letters(body, "infinity")) {
      return sign * std::numeric_limits<float>::infinity();
    }
    if (body.size() >= 3 && same_letters(body.substr(0, 3), "nan")) {
      const std::string_view tag = body.substr(3);
      if (tag.empty() || (tag.front() == '(' && tag.find(')') == tag.size() - 1)) {
        return std::copysign(std::numeric_limits<float>::quiet_NaN(), sign);
      }
      if (tag.front() == '(' && tag.find(')') == std::string_view::npos) broken_off();
      bad_real();
    }
    if (starts_word(body, "infinity") || starts_word(body, "nan")) broken_off();
    bad_real();
  }

  std::size_t i = 0;
  std::size_t digit_count = 0;
  bool has_point = false;
  for (; i < body.size(); ++i) {
    if (is_digit(body[i])) {
      ++digit_count;
    } else if (body[i] == '.' && !has_point) {
      has_point = true;
    } else {
      break;
    }
  }
  if (digit_count == 0 && !has_point) bad_real();
  parts.mantissa = body.substr(0, i);

  if (i < body.size()) {
    // The exponent: a letter with an optional sign, or a sign alone.
    if (is_exponent_letter(body[i])) {
      ++i;
      if (i < body.size() && is_sign(body[i])) parts.exponent_sign = body[i++];
    } else if (is_sign(body[i])) {
      parts.exponent_sign = body[i++];
    } else {
      bad_real();
    }
    const std::size_t exponent_start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    if (i == exponent_start) {
      if (i == body.size()) broken_off();
      bad_real();
    }
    if (i != body.size()) bad_real();
    parts.exponent_digits = body.substr(exponent_start);
  }

  if (digit_count == 0) fail("real number without any digit in its mantissa");
  return converted_real(parts, real_text_);
}
