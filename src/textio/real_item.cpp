#include "textio/real_item.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace textio {

namespace {

// The single nearest 0.1: the smallest magnitude written in fixed form.
constexpr float fixed_form_lower = 0.100000001490116119384765625f;
constexpr float fixed_form_upper = 1.0e9f;

char* right_align(char* out, const char* text, int length, int width) {
  std::memset(out, ' ', static_cast<std::size_t>(width - length));
  std::memcpy(out + width - length, text, static_cast<std::size_t>(length));
  return out + width;
}

int integer_digits(float magnitude) {
  int digits = 0;
  float bound = 1.0f;
  while (digits < 9 && magnitude >= bound) {
    ++digits;
    bound *= 10.0f;
  }
  return digits;
}

}  // namespace

char* write_real_item(char* out, float value) {
  char text[32];
  if (std::isnan(value)) return right_align(out, "NaN", 3, real_item_width);
  if (std::isinf(value)) {
    return value > 0 ? right_align(out, "Infinity", 8, real_item_width)
                     : right_align(out, "-Infinity", 9, real_item_width);
  }
  const float magnitude = std::fabs(value);
  const double exact = value;
  if (magnitude != 0.0f && (magnitude < fixed_form_lower || magnitude >= fixed_form_upper)) {
    auto result = std::to_chars(text, text + sizeof text, exact, std::chars_format::scientific, 8);
    for (char* p = text; p != result.ptr; ++p) {
      if (*p == 'e') *p = 'E';
    }
    return right_align(out, text, static_cast<int>(result.ptr - text), real_item_width);
  }
  const int decimals = magnitude == 0.0f ? 8 : 9 - integer_digits(magnitude);
  auto result = std::to_chars(text, text + sizeof text, exact, std::chars_format::fixed, decimals);
  int length = static_cast<int>(result.ptr - text);
  if (decimals == 0) text[length++] = '.';
  right_align(out, text, length, 12);
  std::memset(out + 12, ' ', 4);
  return out + real_item_width;
}

}  // namespace textio
