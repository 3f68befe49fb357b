/*
 * Parses the text of a coordinate system into a tree of nodes and describes it in CF terms.
 * grid_mapping_of parses first, then chooses by the root's keyword: compound and bound systems and
 * text with a tail give axes alone, while projected and geographic systems go on to a CF name and
 * attributes. Names are normalised before lookup, so spellings that differ in case or punctuation
 * share one table entry. An empty mapping.name is the signal between the steps that CF has no
 * mapping, so read_projection must run before the name is tested and the ellipsoid added.
 */
#include "crs/wkt.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <utility>
#include <variant>

namespace crs {

namespace {

// A WKT node: KEYWORD[value, value, ...]; a value is quoted text, a number or
// a node.
struct wkt_node {
  // Upper case, since keyword() raises it; the literals child() and find() are given must be upper
  // case too.
  std::string keyword;
  // In the order of the text, nested nodes counted as well: in SPHEROID["x",6378137,298.25] the
  // name is at 0, the axis at 1 and the flattening at 2. Child nodes are owned here, so the
  // pointers child() and find() return last as long as the tree.
  std::vector<std::variant<std::string, double, std::unique_ptr<wkt_node>>> values;

  // Looks one level down and returns the first match in text order. Use it where a deeper node of
  // the same keyword belongs to something else, such as the UNIT inside a GEOGCS.
  const wkt_node* child(std::string_view name) const {
    for (const auto& value : values) {
      if (const auto* node = std::get_if<std::unique_ptr<wkt_node>>(&value)) {
        if ((*node)->keyword == name) return node->get();
      }
    }
    return nullptr;
  }
  // Depth first, this node included.
  const wkt_node* find(std::string_view name) const {
    if (keyword == name) return this;
    for (const auto& value : values) {
      if (const auto* node = std::get_if<std::unique_ptr<wkt_node>>(&value)) {
        if (const wkt_node* found = (*node)->find(name)) return found;
      }
    }
    return nullptr;
  }
  // Empty both when the index is past the end and when the value there is a number or a node, so
  // callers need no check of their own.
  std::string text(std::size_t index) const {
    if (index >= values.size()) return {};
    const auto* text = std::get_if<std::string>(&values[index]);
    return text != nullptr ? *text : std::string();
  }
  // A quoted number is text and gives nothing here, which epsg_code relies on to tell
  // ID["EPSG",32633] from AUTHORITY["EPSG","32633"].
  std::optional<double> number(std::size_t index) const {
    if (index >= values.size()) return std::nullopt;
    const auto* number = std::get_if<double>(&values[index]);
    return number != nullptr ? std::optional<double>(*number) : std::nullopt;
  }
};

class wkt_parser {
 public:
  explicit wkt_parser(std::string_view text) : text_(text) {}

  std::unique_ptr<wkt_node> parse() {
    auto node = parse_node(0);
    skip_blanks();
    return node && at_ == text_.size() ? std::move(node) : nullptr;
  }
  // The first node, whatever follows it; whole says whether anything does.
  std::unique_ptr<wkt_node> parse_first(bool& whole) {
    auto node = parse_node(0);
    // Blanks after the closing bracket, such as a final newline, do not count as text that
    // follows.
    skip_blanks();
    whole = node && at_ == text_.size();
    return node;
  }

 private:
  // Deeper than any coordinate system nests; a hostile file goes no further.
  static constexpr int deepest = 32;

  void skip_blanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }

  // Leaves at_ where it is and returns an empty word when no letter, digit or underscore stands
  // there; callers take that as a syntax error.
  std::string keyword() {
    std::string word;
    while (at_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(text_[at_++])));
    }
    return word;
  }

  std::unique_ptr<wkt_node> parse_node(int depth) {
    skip_blanks();
    std::string word = keyword();
    return word.empty() ? nullptr : parse_values(std::move(word), depth);
  }

  // From the opening bracket after the keyword to the closing one.
  std::unique_ptr<wkt_node> parse_values(std::string word, int depth) {
    // The root is at depth 0, so 33 nested levels pass and the next fails. A null from any level
    // is handed up through every caller, so one node too deep fails the whole parse. The limit
    // also bounds the recursion of find() and horizontal_system() over the finished tree.
    if (depth > deepest) return nullptr;
    skip_blanks();
    if (at_ == text_.size() || (text_[at_] != '[' && text_[at_] != '(')) return nullptr;
    auto node = std::make_unique<wkt_node>();
    node->keyword = std::move(word);
    // Both bracket styles of WKT are taken, but a node must close with the kind it opened with:
    // A[1) fails.
    const char close = text_[at_++] == '[' ? ']' : ')';
    // Each pass reads one value, then a comma or the closing bracket. A value must follow each
    // opening bracket and comma, so A[] and A[1,] both fail, at the empty keyword.
    for (;;) {
      skip_blanks();
      if (at_ == text_.size()) return nullptr;
      const char c = text_[at_];
      if (c == '"') {
        std::string value;
        for (++at_;; ++at_) {
          if (at_ == text_.size()) return nullptr;
          if (text_[at_] == '"') {
            // WKT 2 doubles a quote inside quoted text.
            if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
              value += '"';
              // Steps onto the second quote; the loop's own ++at_ then steps past it. "a""b" is
              // read as a"b.
              ++at_;
              continue;
            }
            ++at_;
            break;
          }
          value += text_[at_];
        }
        node->values.emplace_back(std::move(value));
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
        double value = 0;
        // std::from_chars takes a leading minus but no plus, so a plus is stepped over first.
        const char* begin = text_.data() + at_ + (c == '+' ? 1 : 0);
        const auto [end, error] = std::from_chars(begin, text_.data() + text_.size(), value);
        // A lone sign, or a number too large for a double, fails the whole text.
        if (error != std::errc()) return nullptr;
        at_ = static_cast<std::size_t>(end - text_.data());
        node->values.emplace_back(value);
      } else {
        // Whether this word names a node or stands alone is known only after the blanks behind it.
        // A bare word is stored as keyword() gives it, so east becomes EAST.
        std::string word = keyword();
        if (word.empty()) return nullptr;
        skip_blanks();
        if (at_ < text_.size() && (text_[at_] == '[' || text_[at_] == '(')) {
          auto child = parse_values(std::move(word), depth + 1);
          if (!child) return nullptr;
          node->values.emplace_back(std::move(child));
        } else {
          // An enumeration of WKT 2, AXIS["x", east]: kept as text.
          node->values.emplace_back(std::move(word));
        }
      }
      skip_blanks();
      if (at_ == text_.size()) return nullptr;
      if (text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (text_[at_] != close) return nullptr;
      ++at_;
      return node;
    }
  }

  // Only a view: the caller's text must outlive the parser. The nodes hold copies, so the tree may
  // outlive both.
  std::string_view text_;
  // The next character to read, at most text_.size(); each read of text_[at_] needs a check
  // against the end first.
  std::size_t at_ = 0;
};

// "Lambert Conic Conformal (2SP)" and "Lambert_Conic_Conformal_2SP" alike:
// lower case, every run of other characters one '_'.
std::string normalised(std::string_view name) {
  // In the first example " (" becomes one '_', because a second is not added after a first, and
  // the '_' left by ")" is removed at the end. Leading punctuation adds nothing, as result is
  // still empty.
  std::string result;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!result.empty() && result.back() != '_') {
      result += '_';
    }
  }
  while (!result.empty() && result.back() == '_') result.pop_back();
  return result;
}

// The projection parameters CF asks for, by their role; the WKT 1 (OGC and
// ESRI) and WKT 2 names of each.
enum role : std::size_t {
  // The values index the parameters array and roles is its size, so a new role goes before roles.
  // read_projection treats a role as an angle unless it is excluded there by name.
  false_easting,
  false_northing,
  central_meridian,
  origin_latitude,
  scale_factor,
  standard_parallel_1,
  standard_parallel_2,
  roles
};

// The names must be written as normalised() returns them, or they match nothing. When two names of
// one role occur in a text, the later one wins.
constexpr std::pair<std::string_view, role> parameter_names[] = {
    {"false_easting", false_easting},
    {"easting_at_false_origin", false_easting},
    {"easting_at_projection_centre", false_easting},
    {"false_northing", false_northing},
    {"northing_at_false_origin", false_northing},
    {"northing_at_projection_centre", false_northing},
    {"central_meridian", central_meridian},
    {"longitude_of_center", central_meridian},
    {"longitude_of_centre", central_meridian},
    {"longitude_of_origin", central_meridian},
    {"longitude_of_natural_origin", central_meridian},
    {"longitude_of_false_origin", central_meridian},
    {"latitude_of_origin", origin_latitude},
    {"latitude_of_center", origin_latitude},
    {"latitude_of_centre", origin_latitude},
    {"latitude_of_natural_origin", origin_latitude},
    {"latitude_of_false_origin", origin_latitude},
    {"scale_factor", scale_factor},
    {"scale_factor_at_natural_origin", scale_factor},
    {"standard_parallel_1", standard_parallel_1},
    {"latitude_of_1st_standard_parallel", standard_parallel_1},
    {"latitude_of_standard_parallel", standard_parallel_1},
    {"standard_parallel_2", standard_parallel_2},
    {"latitude_of_2nd_standard_parallel", standard_parallel_2},
};

using parameters = std::array<std::optional<double>, roles>;

// One value for each way name_projection has of filling in a mapping, so methods that differ only
// in their parameters share one.
enum class family { transverse_mercator, albers, azimuthal, conformal_conic, mercator, polar };

// Also in normalised form. The polar names all lead to one family; name_projection reads the pole
// from the method name itself.
constexpr std::pair<std::string_view, family> projection_names[] = {
    {"transverse_mercator", family::transverse_mercator},
    {"albers", family::albers},
    {"albers_conic_equal_area", family::albers},
    {"albers_equal_area", family::albers},
    {"lambert_azimuthal_equal_area", family::azimuthal},
    {"lambert_conformal_conic", family::conformal_conic},
    {"lambert_conformal_conic_1sp", family::conformal_conic},
    {"lambert_conformal_conic_2sp", family::conformal_conic},
    {"lambert_conic_conformal_1sp", family::conformal_conic},
    {"lambert_conic_conformal_2sp", family::conformal_conic},
    {"mercator", family::mercator},
    {"mercator_1sp", family::mercator},
    {"mercator_2sp", family::mercator},
    {"mercator_variant_a", family::mercator},
    {"mercator_variant_b", family::mercator},
    {"polar_stereographic", family::polar},
    {"polar_stereographic_variant_a", family::polar},
    {"polar_stereographic_variant_b", family::polar},
    {"stereographic_north_pole", family::polar},
    {"stereographic_south_pole", family::polar},
};

void add(grid_mapping& mapping, const char* name, std::vector<double> values) {
  mapping.attributes.push_back({name, std::move(values)});
}

// The CF name and parameters of a projection; false when CF has no name for
// it or the parameters do not fit the name.
bool name_projection(grid_mapping& mapping, family kind, const parameters& p,
                     std::string_view method) {
  // Parameters the text leaves out count as 0, and a missing scale factor as 1, except where a
  // case below tests for their presence.
  const double east = p[false_easting].value_or(0);
  const double north = p[false_northing].value_or(0);
  const double meridian = p[central_meridian].value_or(0);
  const double latitude = p[origin_latitude].value_or(0);
  switch (kind) {
    case family::transverse_mercator:
      mapping.name = "transverse_mercator";
      add(mapping, "scale_factor_at_central_meridian", {p[scale_factor].value_or(1)});
      add(mapping, "longitude_of_central_meridian", {meridian});
      add(mapping, "latitude_of_projection_origin", {latitude});
      break;
    case family::albers:
      // Albers needs at least its first standard parallel; nothing can stand in for it, unlike the
      // latitude of origin in the conformal conic case.
      if (!p[standard_parallel_1]) return false;
      mapping.name = "albers_conical_equal_area";
      add(mapping, "standard_parallel",
          p[standard_parallel_2]
              ? std::vector<double>{*p[standard_parallel_1], *p[standard_parallel_2]}
              : std::vector<double>{*p[standard_parallel_1]});
      add(mapping, "longitude_of_central_meridian", {meridian});
      add(mapping, "latitude_of_projection_origin", {latitude});
      break;
    case family::azimuthal:
      mapping.name = "lambert_azimuthal_equal_area";
      add(mapping, "longitude_of_projection_origin", {meridian});
      add(mapping, "latitude_of_projection_origin", {latitude});
      break;
    case family::conformal_conic: {
      std::vector<double> parallels;
      if (p[standard_parallel_1]) {
        parallels.push_back(*p[standard_parallel_1]);
        // Two equal parallels count as one, so the scale factor test below applies to them: 45 and
        // 45 with a factor of 0.9999 is refused, while 45 and 46 is not tested.
        if (p[standard_parallel_2] && *p[standard_parallel_2] != *p[standard_parallel_1]) {
          parallels.push_back(*p[standard_parallel_2]);
        }
      } else {
        // The form with one parallel gives it as the latitude of origin, which therefore serves as
        // both attributes.
        parallels.push_back(latitude);
      }
      // One standard parallel with a scale factor other than 1 has no CF form.
      if (parallels.size() == 1 && p[scale_factor] && *p[scale_factor] != 1) return false;
      mapping.name = "lambert_conformal_conic";
      add(mapping, "standard_parallel", parallels);
      add(mapping, "longitude_of_central_meridian", {meridian});
      add(mapping, "latitude_of_projection_origin", {latitude});
      break;
    }
    case family::mercator:
      mapping.name = "mercator";
      add(mapping, "longitude_of_projection_origin", {meridian});
      // CF takes either a standard parallel or a scale factor for this projection; the parallel
      // goes first when the text has one.
      if (p[standard_parallel_1]) {
        add(mapping, "standard_parallel", {*p[standard_parallel_1]});
      } else {
        add(mapping, "scale_factor_at_projection_origin", {p[scale_factor].value_or(1)});
      }
      break;
    case family::polar: {
      // The pole: from the method's name where it says, else from the sign
      // of the latitude given.
      double pole = method.find("south") != std::string_view::npos ? -90.0 : 90.0;
      // A plain "polar_stereographic" with a latitude of origin of -71 names no pole: the negative
      // sign gives -90 as the origin, and -71 is then written as the standard parallel. Without
      // any latitude the north pole stands.
      if (method.find("north") == std::string_view::npos &&
          method.find("south") == std::string_view::npos) {
        const std::optional<double> given =
            p[standard_parallel_1] ? p[standard_parallel_1] : p[origin_latitude];
        if (given && *given < 0) pole = -90.0;
      }
      mapping.name = "polar_stereographic";
      add(mapping, "straight_vertical_longitude_from_pole", {meridian});
      add(mapping, "latitude_of_projection_origin", {pole});
      if (p[standard_parallel_1]) {
        add(mapping, "standard_parallel", {*p[standard_parallel_1]});
      } else if (p[origin_latitude] && std::abs(*p[origin_latitude]) != 90.0) {
        // WKT 1 keeps the latitude of true scale as the latitude of origin.
        add(mapping, "standard_parallel", {*p[origin_latitude]});
      } else {
        add(mapping, "scale_factor_at_projection_origin", {p[scale_factor].value_or(1)});
      }
      break;
    }
  }
  // Written as the text gives them, in the projection's own unit: 2000000 feet stays 2000000, with
  // linear_units naming the unit.
  add(mapping, "false_easting", {east});
  add(mapping, "false_northing", {north});
  return true;
}

// A linear unit as UDUNITS spells it, from its size in metres.
std::string linear_units(std::string_view name, double metres) {
  const std::string unit = normalised(name);
  // The size decides, not the name: a unit of exactly 1 is "m" whatever it is called.
  if (metres == 1.0) return "m";
  if (metres == 1000.0) return "km";
  // The survey foot, about 0.3048006 m, differs from the foot of 0.3048 m by some 6e-7, far more
  // than the tolerance, so the two are not confused. Without "us" in its name it is written as a
  // number of metres.
  if (unit.find("us") != std::string::npos && std::abs(metres - 1200.0 / 3937.0) < 1e-12) {
    return "US_survey_foot";
  }
  if (metres == 0.3048) return "ft";
  // std::to_chars writes the shortest text that reads back as the same double, at most 24
  // characters. A yard of 0.9144 gives "0.9144 m".
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, metres).ptr;
  std::string units(text, end);
  units.append(" m");
  return units;
}

// The ellipsoid and prime meridian of the system's datum.
void add_ellipsoid(grid_mapping& mapping, const wkt_node& root) {
  // Searches at any depth, because the ellipsoid lies inside the datum, and in a projected system
  // inside its geographic system as well.
  const wkt_node* spheroid = root.find("SPHEROID");
  if (spheroid == nullptr) spheroid = root.find("ELLIPSOID");
  if (spheroid == nullptr) return;
  const auto semi_major = spheroid->number(1);
  const auto inverse_flattening = spheroid->number(2);
  // All or nothing: with either number missing, the prime meridian is left out too.
  if (!semi_major || !inverse_flattening) return;
  add(mapping, "semi_major_axis", {*semi_major});
  add(mapping, "inverse_flattening", {*inverse_flattening});
  const wkt_node* meridian = root.find("PRIMEM");
  // A text without PRIMEM is taken to count from Greenwich, longitude 0.
  add(mapping, "longitude_of_prime_meridian",
      {meridian != nullptr ? meridian->number(1).value_or(0) : 0.0});
}

constexpr double degree_in_radians = 0.017453292519943295;

// Angles of WKT 1 parameters are in the unit of its geographic system.
double angles_to_degrees(const wkt_node& root) {
  const wkt_node* geographic = root.child("GEOGCS");
  const wkt_node* unit = geographic != nullptr ? geographic->child("UNIT") : nullptr;
  const std::optional<double> radians = unit != nullptr ? unit->number(1) : std::nullopt;
  // A unit within rounding of the degree gives exactly 1, so parameters in degrees keep their
  // digits instead of being scaled by a ratio just off 1.
  if (!radians || *radians <= 0 || std::abs(*radians - degree_in_radians) < 1e-12) return 1.0;
  // For grads, 0.015707963267948967 / 0.017453292519943295 is 0.9, so a parallel of 50 grads
  // becomes 45 degrees.
  return *radians / degree_in_radians;
}

// Fills linear_units first, then the name and attributes. The unit stays set when the projection
// turns out to have no CF name; unmapped_axes depends on that.
void read_projection(grid_mapping& mapping, const wkt_node& root) {
  parameters p;
  std::string method;
  double angle_factor = 1.0;
  const wkt_node* parameter_holder = &root;
  const wkt_node* unit = nullptr;
  if (root.keyword == "PROJCS") {
    if (const wkt_node* projection = root.child("PROJECTION")) method = projection->text(0);
    angle_factor = angles_to_degrees(root);
    // The direct child only: a search in depth could return the angular UNIT of the GEOGCS that
    // comes before it.
    unit = root.child("UNIT");
  } else {
    const wkt_node* conversion = root.child("CONVERSION");
    if (conversion == nullptr) return;
    // WKT 2 keeps the method and its parameters inside the conversion, where WKT 1 has them
    // directly in the PROJCS.
    parameter_holder = conversion;
    if (const wkt_node* found = conversion->child("METHOD")) method = found->text(0);
    unit = root.find("LENGTHUNIT");
    if (unit == nullptr) unit = root.child("UNIT");
  }
  if (unit != nullptr) {
    if (const auto metres = unit->number(1); metres && *metres > 0) {
      mapping.linear_units = linear_units(unit->text(0), *metres);
    }
  }
  for (const auto& value : parameter_holder->values) {
    const auto* node = std::get_if<std::unique_ptr<wkt_node>>(&value);
    if (node == nullptr || (*node)->keyword != "PARAMETER") continue;
    const std::string name = normalised((*node)->text(0));
    const std::optional<double> number = (*node)->number(1);
    if (!number) continue;
    for (const auto& [known, parameter_role] : parameter_names) {
      if (known != name) continue;
      // Eastings and northings are lengths and the scale factor is a plain ratio; the remaining
      // roles are angles and are brought to degrees.
      const bool angle = parameter_role != false_easting && parameter_role != false_northing &&
                         parameter_role != scale_factor;
      p[parameter_role] = angle ? *number * angle_factor : *number;
    }
  }
  const std::string method_name = normalised(method);
  for (const auto& [known, kind] : projection_names) {
    if (known == method_name) {
      // An unlisted method and one whose parameters do not fit end alike, with an empty name and
      // no attributes, which grid_mapping_of reports as unmapped.
      if (!name_projection(mapping, kind, p, method_name)) {
        mapping.name.clear();
        mapping.attributes.clear();
      }
      return;
    }
  }
}

bool is_projected(const std::string& keyword) {
  return keyword == "PROJCS" || keyword == "PROJCRS" || keyword == "PROJECTEDCRS";
}

bool is_geographic(const std::string& keyword) {
  return keyword == "GEOGCS" || keyword == "GEOGCRS" || keyword == "GEOGRAPHICCRS";
}

// The system a compound or bound one holds for the grid's x and y: the first
// projected or geographic system inside it.
const wkt_node* horizontal_system(const wkt_node& node) {
  // A child is tested before its own children, so a PROJCS is returned rather than the GEOGCS
  // within it. In a bound system the source system comes first in the text and is the one found.
  // The node passed in is not tested itself.
  for (const auto& value : node.values) {
    const auto* child = std::get_if<std::unique_ptr<wkt_node>>(&value);
    if (child == nullptr) continue;
    if (is_projected((*child)->keyword) || is_geographic((*child)->keyword)) return child->get();
    if (const wkt_node* inner = horizontal_system(**child)) return inner;
  }
  return nullptr;
}

// The axes of a system CF cannot map: x and y in the projection's unit, or
// longitude and latitude.
grid_mapping unmapped_axes(const wkt_node* system, std::string why) {
  grid_mapping mapping;
  mapping.unmapped = std::move(why);
  // No system, or one that is not projected, leaves projected false, which stands for longitude
  // and latitude.
  if (system == nullptr || !is_projected(system->keyword)) return mapping;
  mapping.projected = true;
  // Called for the unit alone; the name and attributes it may fill in are cleared again below.
  // epsg stays unset on this path.
  read_projection(mapping, *system);
  if (mapping.linear_units.empty()) mapping.linear_units.assign(1, 'm');
  mapping.name.clear();
  mapping.attributes.clear();
  return mapping;
}

// The code of the outermost AUTHORITY or ID node when its authority is EPSG.
std::optional<int> epsg_code(const wkt_node& root) {
  // The outermost level only: the datum, the ellipsoid and the geographic system can carry codes
  // of their own, which are not the code of the whole.
  const wkt_node* authority = root.child("AUTHORITY");
  if (authority == nullptr) authority = root.child("ID");
  if (authority == nullptr || normalised(authority->text(0)) != "epsg") return std::nullopt;
  if (const std::optional<double> number = authority->number(1)) {
    // The upper bound keeps the cast within int, and the floor test refuses a fraction such as
    // 32633.5.
    if (*number >= 1 && *number < 1e9 && std::floor(*number) == *number) {
      return static_cast<int>(*number);
    }
    return std::nullopt;
  }
  const std::string text = authority->text(1);
  int code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  // The whole text must be the number: "32633" passes, "32633x" does not, and neither does the
  // empty text of a missing code.
  if (error != std::errc() || end != text.data() + text.size() || code < 1) return std::nullopt;
  return code;
}

}  // namespace

grid_mapping grid_mapping_of(std::string_view wkt) {
  grid_mapping mapping;
  bool whole = false;
  const std::unique_ptr<wkt_node> root = wkt_parser(wkt).parse_first(whole);
  if (!root) {
    mapping.unmapped = "its text does not parse as WKT";
    // With no tree to ask, the raw text is searched, in capitals only. No unit is known here, so
    // linear_units stays empty.
    mapping.projected = wkt.find("PROJCS") != std::string_view::npos ||
                        wkt.find("PROJCRS") != std::string_view::npos;
    return mapping;
  }
  const std::string& keyword = root->keyword;
  // Tested before the keyword, so a tail after the first node rules out a grid mapping even for a
  // system CF knows.
  if (!whole) return unmapped_axes(root.get(), "text follows the coordinate system");
  if (keyword == "COMPD_CS" || keyword == "COMPOUNDCRS") {
    return unmapped_axes(horizontal_system(*root), "it is a compound coordinate system");
  }
  if (keyword == "BOUNDCRS") {
    return unmapped_axes(horizontal_system(*root), "it is a bound coordinate system");
  }
  mapping.projected = is_projected(keyword);
  if (mapping.projected) {
    read_projection(mapping, *root);
    // A projected system without a unit: metres, as WKT assumes.
    if (mapping.linear_units.empty()) mapping.linear_units.assign(1, 'm');
    // The name is empty for an unlisted method, a missing one or parameters that do not fit; the
    // axes and their unit remain usable.
    if (mapping.name.empty()) mapping.unmapped = "CF has no grid mapping for its projection";
  } else if (is_geographic(keyword)) {
    mapping.name = "latitude_longitude";
  } else {
    mapping.unmapped = "it is neither a geographic nor a projected coordinate system";
  }
  // Without a name CF knows, the attributes would describe nothing.
  if (!mapping.name.empty()) add_ellipsoid(mapping, *root);
  // Kept even when CF has no name for the system, since the code does not depend on the mapping.
  mapping.epsg = epsg_code(*root);
  return mapping;
}

}  // namespace crs
