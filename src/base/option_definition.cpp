/*
 * Puts a value in double quotes, with control bytes written as escapes so it stays on one line.
 */
#include "base/option_definition.h"

std::string quoted(std::string_view value) {
  std::string text = "\"";
  for (const char c : value) {
    // Where char is signed, bytes from 0x80 up would otherwise be negative and pass the below-0x20
    // test.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      constexpr char hex[] = "0123456789abcdef";
      // High nibble first: byte 0x1b becomes \x1b.
      text += std::string("\\x") + hex[byte >> 4] + hex[byte & 0xf];
    } else {
      text += c;
    }
  }
  return text + "\"";
}
