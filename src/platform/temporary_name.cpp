/*
 * Builds a temporary file's name from its target's name and 64 random bits, and recognises such
 * names again, both from the same constants.
 */
#include "platform/temporary_name.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::string_view temporary_infix = ".rangeasc-";
constexpr std::string_view temporary_suffix = ".partial";
constexpr std::size_t temporary_digits = 16;

}  // namespace

std::string temporary_name(std::string_view target_name, std::uint64_t random) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string name = ".";
  name.append(target_name).append(temporary_infix);
  // Takes the lowest four bits first, so a random of 0x2f gives "f2" and then fourteen zeros.
  for (std::size_t k = 0; k < temporary_digits; ++k) name += hex[(random >> (4 * k)) & 15];
  return name.append(temporary_suffix);
}

bool is_temporary_of(std::string_view name, std::string_view target_name) {
  const std::size_t prefix = 1 + target_name.size() + temporary_infix.size();
  // For "a.txt" that is 16 + 16 + 8 = 40 characters; passing this test keeps name[0] and the
  // substr calls below in range.
  if (name.size() != prefix + temporary_digits + temporary_suffix.size()) return false;
  if (name[0] != '.' || name.substr(1, target_name.size()) != target_name ||
      name.substr(1 + target_name.size(), temporary_infix.size()) != temporary_infix ||
      !name.ends_with(temporary_suffix)) {
    return false;
  }
  const std::string_view digits = name.substr(prefix, temporary_digits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace platform
