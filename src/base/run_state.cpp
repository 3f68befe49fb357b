/*
 * Cuts trailing spaces, returning a view into the caller's text.
 */
#include "base/run_state.h"

std::string_view trimmed(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}
