/*
 * Strips trailing blanks from text fields and pads them with blanks to a given width.
 */
#include "run/run_state.h"

std::string fixed_text(std::string_view value, std::size_t width) {
  std::string field(trimmed(value));
  // Longer text is kept whole.
  if (field.size() < width) field.resize(width, ' ');
  return field;
}

std::string_view trimmed(std::string_view field) {
  const std::size_t last = field.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : field.substr(0, last + 1);
}
