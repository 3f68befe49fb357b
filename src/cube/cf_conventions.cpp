/*
 * Looks up names in a table compiled into the program and decides whether two unit strings have
 * different dimensions. A lookup scans the table text line by line and follows an alias one step
 * to its entry. For the comparison, each unit string is cut into factors, each factor is resolved
 * to powers of seven base units, and the powers are summed; two sums that differ give the verdict.
 * Scale factors are dropped on the way, and a string that cannot be read yields no sum and so no
 * verdict.
 */
#include "cube/cf_conventions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

namespace cube {

// data/cf-standard-names-v<version>.txt, built in by CMake: one name a line,
// a tab, its canonical units; an alias as alias, a tab, '=' and the name.
extern const char cf_standard_name_table[];
extern const char cf_standard_name_table_version[];

namespace {

// ---- standard names -------------------------------------------------------

// The units field of name's line, "=name" for an alias; none when absent.
std::optional<std::string_view> table_field(std::string_view name) {
  // The length is found by the terminating zero, and the scan is linear on each call. The view
  // returned points into the table, which has static storage, so it stays valid.
  const std::string_view table = cf_standard_name_table;
  std::size_t at = 0;
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    if (end == std::string_view::npos) end = table.size();
    const std::string_view line = table.substr(at, end - at);
    // On a last line without a newline this lands one past the size, which ends the loop.
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.substr(0, tab) != name) continue;
    return line.substr(tab + 1);
  }
  return std::nullopt;
}

// ---- units ----------------------------------------------------------------

// Powers of metre, kilogram, second, kelvin, mole, ampere and candela.
using dimensions = std::array<int, 7>;
// Unscoped so that an enumerator can index dimensions directly; the order must match the positions
// in that array.
enum base : std::size_t { metre, kilogram, second, kelvin, mole, ampere, candela };

// Holds no scale: "g" and "t" share the powers of mass, and "h" equals "s", since only dimensions
// are compared.
struct known_unit {
  std::string_view symbol;
  dimensions powers;
  bool takes_prefix;  // kilo-, milli-, ... may stand before it
};

constexpr dimensions none = {};
constexpr dimensions of(base b, int power = 1) {
  dimensions d = {};
  d[b] = power;
  return d;
}
// Multiplying units adds their powers: force is metre 1, kilogram 1, second -2, and another length
// makes energy metre 2.
constexpr dimensions times(dimensions a, dimensions b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  return a;
}

constexpr dimensions length = of(metre);
constexpr dimensions mass = of(kilogram);
constexpr dimensions time_ = of(second);
constexpr dimensions force = times(times(mass, length), of(second, -2));
constexpr dimensions energy = times(force, length);

// The units CF tables and model output use most; UDUNITS knows many more,
// and a unit missing here only means no verdict.
constexpr known_unit known_units[] = {
    {"m", length, true},
    {"meter", length, false},
    {"metre", length, false},
    {"meters", length, false},
    {"metres", length, false},
    {"g", mass, true},
    {"gram", mass, false},
    {"grams", mass, false},
    {"t", mass, true},
    {"tonne", mass, false},
    {"tonnes", mass, false},
    {"s", time_, true},
    {"sec", time_, false},
    {"second", time_, false},
    {"seconds", time_, false},
    {"min", time_, false},
    {"minute", time_, false},
    {"minutes", time_, false},
    {"h", time_, false},
    {"hr", time_, false},
    {"hour", time_, false},
    {"hours", time_, false},
    {"d", time_, false},
    {"day", time_, false},
    {"days", time_, false},
    {"yr", time_, false},
    {"year", time_, false},
    {"years", time_, false},
    {"K", of(kelvin), true},
    {"kelvin", of(kelvin), false},
    {"degC", of(kelvin), false},
    {"degree_C", of(kelvin), false},
    {"degree_Celsius", of(kelvin), false},
    {"celsius", of(kelvin), false},
    {"mol", of(mole), true},
    {"mole", of(mole), false},
    {"A", of(ampere), true},
    {"cd", of(candela), false},
    {"ha", of(metre, 2), false},
    {"hectare", of(metre, 2), false},
    {"L", of(metre, 3), true},
    {"l", of(metre, 3), true},
    {"liter", of(metre, 3), false},
    {"litre", of(metre, 3), false},
    {"N", force, true},
    {"J", energy, true},
    {"W", times(energy, of(second, -1)), true},
    {"Pa", times(force, of(metre, -2)), true},
    {"Hz", of(second, -1), true},
    {"Bq", of(second, -1), true},
    {"%", none, false},
    {"percent", none, false},
    {"ppm", none, false},
    {"ppb", none, false},
    {"sr", none, false},
    {"rad", none, false},
    {"degree", none, false},
    {"degrees", none, false},
};

constexpr std::string_view prefixes[] = {"da", "Y", "Z", "E", "P", "T", "G", "M", "k", "h",
                                         "d",  "c", "m", "u", "n", "p", "f", "a", "z", "y"};

// Tries the symbol whole, then one prefix before a unit that takes one. "kg" is not listed, so it
// is read as "k" and "g" and gives kilogram 1; "kkg" gives none, as a second prefix is not
// stripped.
std::optional<dimensions> symbol_dimensions(std::string_view symbol) {
  for (const known_unit& unit : known_units) {
    if (unit.symbol == symbol) return unit.powers;
  }
  for (const std::string_view prefix : prefixes) {
    if (!symbol.starts_with(prefix) || symbol.size() == prefix.size()) continue;
    const std::string_view rest = symbol.substr(prefix.size());
    for (const known_unit& unit : known_units) {
      if (unit.takes_prefix && unit.symbol == rest) return unit.powers;
    }
  }
  return std::nullopt;
}

// Powers beyond this stay at it: a unit raised that far is plainly not a
// canonical unit, and sums of such powers cannot overflow.
constexpr std::int64_t largest_power = std::int64_t{1} << 40;

// With a factor held to 2^40 and table powers no larger than 3 either way, a new sum stays within
// 2^42 before it is clamped again, far inside 64 bits.
std::int64_t saturated(std::int64_t power) {
  return std::clamp(power, -largest_power, largest_power);
}

// The whole token must parse: "1e-3" passes, "1m" does not.
bool is_number(std::string_view token) {
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  return error == std::errc() && end == token.data() + token.size();
}

// Powers of the seven base units summed over a product of factors.
using dimension_sums = std::array<std::int64_t, 7>;

// One factor: "kg", "m-2", "m^2", "s-1"; a number counts for nothing.
bool add_factor(dimension_sums& total, std::string_view token, int sign) {
  // Reads token[0], so the caller must not pass an empty token.
  if (std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '-' || token[0] == '+') {
    return is_number(token);
  }
  std::size_t split = 0;
  while (split < token.size() && token[split] != '^' && token[split] != '-' &&
         token[split] != '+' && !std::isdigit(static_cast<unsigned char>(token[split]))) {
    ++split;
  }
  const auto powers = symbol_dimensions(token.substr(0, split));
  if (!powers) return false;
  std::string_view exponent = token.substr(split);
  if (exponent.starts_with('^')) exponent.remove_prefix(1);
  // std::from_chars takes a minus sign but refuses a plus.
  if (exponent.starts_with('+')) exponent.remove_prefix(1);
  std::int64_t power = 1;
  if (!exponent.empty()) {
    const auto [end, error] =
        std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
    // Refuses leftovers such as the "s" in "m2s", and a sign without digits. An exponent too large
    // still passes, because from_chars then points past all its digits.
    if (end != exponent.data() + exponent.size()) return false;
    if (error == std::errc::result_out_of_range) {
      // from_chars leaves power at 1 when the number is out of range, so the bound is set by hand.
      power = exponent.starts_with('-') ? -largest_power : largest_power;
    } else if (error != std::errc()) {
      return false;
    }
  }
  for (std::size_t i = 0; i < total.size(); ++i) {
    // For "g/m2", "m2" comes with sign -1, so metre becomes 0 - 1 * 2 * 1 = -2, the same as in "kg
    // m-2".
    total[i] = saturated(total[i] + sign * saturated(power) * (*powers)[i]);
  }
  return true;
}

// A product of powers of known units: "kg m-2 s-1", "g/m2", "kg.m-2", "1e-3".
std::optional<dimension_sums> units_dimensions(std::string_view units) {
  dimension_sums total = {};
  int sign = 1;  // -1 after a '/'
  std::size_t at = 0;
  bool any = false;
  while (at < units.size()) {
    const char c = units[at];
    if (c == ' ' || c == '*') {
      ++at;
      continue;
    }
    if (c == '/') {
      sign = -1;
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < units.size() && units[end] != ' ' && units[end] != '*' && units[end] != '/') ++end;
    // Holds at least one character, since the one at its start is no separator.
    std::string_view token = units.substr(at, end - at);
    at = end;
    any = true;
    // "kg.m-2": a point between factors, not in a number.
    if (!std::isdigit(static_cast<unsigned char>(token[0]))) {
      std::size_t point = 0;
      while ((point = token.find('.')) != std::string_view::npos) {
        // A leading or doubled point would hand add_factor an empty token.
        if (point == 0 || !add_factor(total, token.substr(0, point), sign)) return std::nullopt;
        token.remove_prefix(point + 1);
      }
      if (token.empty()) return std::nullopt;
    }
    if (!add_factor(total, token, sign)) return std::nullopt;
  }
  // Empty text has no reading, unlike "1", whose sums are all zero and mean dimensionless.
  if (!any) return std::nullopt;
  return total;
}

}  // namespace

std::string standard_name_table_version() { return cf_standard_name_table_version; }

std::optional<standard_name> find_standard_name(std::string_view name) {
  if (name.empty() || name.find_first_of("\t\n") != std::string_view::npos) return std::nullopt;
  std::optional<std::string_view> field = table_field(name);
  if (!field) return std::nullopt;
  std::string found(name);
  if (field->starts_with('=')) {
    found = field->substr(1);
    field = table_field(found);
    // An alias that leads to another alias or to no entry counts as not found, so the lookup
    // cannot go round in circles.
    if (!field || field->starts_with('=')) return std::nullopt;
  }
  return standard_name{found, std::string(*field)};
}

// False does not promise that the units agree, as either may be unreadable. "hours" against "s" is
// false because the dimensions match; "g" against "kg m-2" is true, with metre 0 against -2.
bool units_plainly_differ(std::string_view units, std::string_view canonical_units) {
  const auto given = units_dimensions(units);
  const auto canonical = units_dimensions(canonical_units);
  return given && canonical && *given != *canonical;
}

}  // namespace cube
