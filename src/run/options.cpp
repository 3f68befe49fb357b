#include "run/options.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_end.h"
#include "export/cube_output.h"
#include "platform/platform.h"

namespace {

// A value as a message quotes it, on one line: a control character shows as
// its escape ("\n", "\x01").
std::string quoted(std::string_view value) {
  std::string text = "\"";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      constexpr char hex[] = "0123456789abcdef";
      text += std::string("\\x") + hex[byte >> 4] + hex[byte & 0xf];
    } else {
      text += c;
    }
  }
  return text + "\"";
}

// A .prj holds one coordinate system, a few hundred bytes; anything near this
// size is the wrong file.
constexpr std::uint64_t largest_prj_bytes = 1024 * 1024;

// Reads the file --prj names, or returns the error-stream line saying why not.
std::string read_prj(const std::string& path, std::string& text) {
  platform::input_file file;
  if (!file.open(path)) return run_end::cannot("open the --prj file", path, file.error());
  const std::uint64_t length = file.length();
  if (length == 0) return "rangeasc: the --prj file " + run_end::shown_path(path) + " is empty\n";
  if (length > largest_prj_bytes) {
    return "rangeasc: the --prj file " + run_end::shown_path(path) +
           " is larger than 1 MiB; it should hold one coordinate system\n";
  }
  text.resize(static_cast<std::size_t>(length));
  std::size_t got = 0;
  while (got < text.size()) {
    const std::int64_t read = file.read_at(got, text.data() + got, text.size() - got);
    if (read < 0) return run_end::cannot("read the --prj file", path, file.error());
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  text.resize(got);
  // Notepad's "UTF-8 with BOM" puts one before the text; GDAL then finds no
  // coordinate system in the .prj and says nothing.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (text.starts_with(byte_order_mark)) text.erase(0, byte_order_mark.size());
  if (text.empty()) return "rangeasc: the --prj file " + run_end::shown_path(path) + " is empty\n";
  // GIS takes a .prj of blanks for no coordinate system at all, and a NUL
  // ends the text that readers see.
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
    return "rangeasc: the --prj file " + run_end::shown_path(path) +
           " holds only blanks and line ends; it should hold one coordinate system\n";
  }
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    return "rangeasc: the --prj file " + run_end::shown_path(path) + " holds a NUL byte (at byte " +
           std::to_string(nul) + "); it should hold the text of one coordinate system\n";
  }
  return {};
}

std::string set_plain_header(run_settings& state, std::string_view) {
  state.plain_header = true;
  return {};
}

std::string set_prj(run_settings& state, std::string_view path) {
  const std::string refusal = read_prj(std::string(path), state.prj_text);
  state.write_prj = refusal.empty();
  state.prj_path = path;
  return refusal;
}

}  // namespace

// data/wgs84.prj, built in.
extern const char shipped_wgs84_prj[];

namespace {

std::string set_gis(run_settings& state, std::string_view) {
  state.gis = true;
  state.plain_header = true;
  state.full_grid = true;
  return {};
}

std::string set_full_grid(run_settings& state, std::string_view) {
  state.full_grid = true;
  return {};
}

std::string set_check_only(run_settings& state, std::string_view) {
  state.check_only = true;
  return {};
}

std::string set_netcdf(run_settings& state, std::string_view path) {
  if (!netcdf_available()) return "rangeasc: --netcdf: " + netcdf_unavailable_reason() + "\n";
  state.netcdf_path = path;
  return {};
}

std::string set_netcdf_variable(run_settings& state, std::string_view name) {
  if (!netcdf_name_valid(std::string(name))) {
    return "rangeasc: --netcdf-variable: " + quoted(name) +
           " is not a name NetCDF can hold (a letter or _ first, no / or control "
           "characters)\n";
  }
  if (netcdf_name_always_taken(std::string(name))) {
    return "rangeasc: --netcdf-variable: " + quoted(name) +
           " is the name of one of the cube's coordinates (" + netcdf_names_taken_listed() + ")\n";
  }
  state.netcdf_variable = name;
  return {};
}

std::string set_cog(run_settings& state, std::string_view) {
  state.cog = true;
  return {};
}

std::string set_no_grids(run_settings& state, std::string_view) {
  state.no_grids = true;
  return {};
}

bool printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Text for the cube's attributes: UTF-8 passes, control characters do not.
bool without_control_characters(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

std::string set_units(run_settings& state, std::string_view units) {
  if (!printable_ascii(units)) {
    return "rangeasc: --units: " + quoted(units) +
           " is not printable ASCII (units as UDUNITS writes them: \"g m-2\", \"1\")\n";
  }
  state.netcdf_units = units;
  return {};
}

std::string set_long_name(run_settings& state, std::string_view text) {
  if (!without_control_characters(text)) {
    return "rangeasc: --long-name: the text holds a control character\n";
  }
  state.netcdf_long_name = text;
  return {};
}

std::string set_standard_name(run_settings& state, std::string_view name) {
  const std::optional<cf_standard_name> found = find_cf_standard_name(std::string(name));
  if (!found) {
    return "rangeasc: --standard-name: " + quoted(name) +
           " is not a name of the CF standard-name table (version " +
           cf_standard_name_table_version() + ")\n";
  }
  state.netcdf_standard_name = found->name;
  return {};
}

std::string set_summary(run_settings& state, std::string_view path) {
  state.summary_path = path;
  return {};
}

std::string set_layer_names(run_settings& state, std::string_view list) {
  state.layer_names.clear();
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = list.find(',', at);
    const std::string_view name =
        list.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (name.empty()) {
      return "rangeasc: --layer-names: " + quoted(list) +
             " should be names separated by commas, none of them empty\n";
    }
    if (!without_control_characters(name)) {
      return "rangeasc: --layer-names: " + quoted(list) +
             " holds a control character; names are text on one line\n";
    }
    state.layer_names.emplace_back(name);
    if (comma == std::string_view::npos) return {};
    at = comma + 1;
  }
}

// A new option goes here, and into the independent model of the command line
// in fuzz/command_line_fuzz.cpp, the man page's OPTIONS and the README.
constexpr option_definition options[] = {
    {"--plain-header", nullptr,
     "header lines without their lead-in blank, as GDAL and\nQGIS read them", nullptr,
     set_plain_header},
    {"--prj", "FILE", "FILE's contents beside every grid as <grid>.prj",
     "the name of a file holding the coordinate system", set_prj},
    {"--gis", nullptr,
     "grids a GIS opens as they are: --plain-header\n--full-grid, and --prj with WGS 84 "
     "unless --prj\nnames another file",
     nullptr, set_gis},
    {"--full-grid", nullptr,
     "data lines cover exactly the header's grid (nrows lines\nof ncols values), so every cell "
     "of the grid is written",
     nullptr, set_full_grid},
    {"--check", nullptr,
     "read the cell table and every block header the run\nwould read, report what the run "
     "would do, write nothing",
     nullptr, set_check_only},
    {"--netcdf", "FILE",
     "also write FILE, one NetCDF-4 file holding every grid\nof the run (time, layer, rows, "
     "columns)",
     "the name of the NetCDF file to write", set_netcdf},
    {"--netcdf-variable", "NAME",
     "the data variable's name in the NetCDF file (default:\nthe model output file's name "
     "without its extension)",
     "the name of the NetCDF variable", set_netcdf_variable},
    {"--no-grids", nullptr, "write the NetCDF file or the GeoTIFFs only, no grid or\n.prj file",
     nullptr, set_no_grids},
    {"--units", "TEXT", "the data's units in the NetCDF file, as UDUNITS writes\nthem (\"g m-2\")",
     "the data's units", set_units},
    {"--long-name", "TEXT",
     "what the data are, in words, in the NetCDF file\n(default: <variable> from <model output "
     "file>)",
     "a description of the data", set_long_name},
    {"--standard-name", "NAME", "the data's name in the CF standard-name table",
     "a name of the CF standard-name table", set_standard_name},
    {"--layer-names", "A,B,...",
     "a name for each layer, in the NetCDF file's layer_name\ncoordinate",
     "one name per layer, separated by commas", set_layer_names},
    {"--cog", nullptr,
     "also write a Cloud-Optimized GeoTIFF per grid,\n<root>_<YYYY>_<MM>_<L>.tif, of the header's "
     "grid",
     nullptr, set_cog},
    {"--summary", "FILE",
     "also write FILE, a CSV of each grid's cell counts,\nminimum, mean and maximum",
     "the name of the summary file to write", set_summary},
};

std::string spelled(const option_definition& option) {
  std::string text = option.name;
  if (option.argument != nullptr) text.append(" ").append(option.argument);
  return text;
}

const option_definition* find_option(std::string_view name) {
  for (const option_definition& option : options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// "--a, --b FILE and --c".
std::string options_listed() {
  std::string text;
  const std::size_t count = std::size(options);
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) text += k + 1 == count ? " and " : ", ";
    text += spelled(options[k]);
  }
  return text;
}

}  // namespace

namespace {

// Options that only make sense beside another.
std::string options_that_need_others(const run_settings& state) {
  std::string lines;
  if (!state.layer_names.empty() && state.layer_names.size() != std::size_t(state.layers)) {
    lines += "rangeasc: --layer-names gives " + std::to_string(state.layer_names.size()) +
             " names for " + std::to_string(state.layers) + " layers\n";
  }
  if (!state.netcdf_path.empty() || state.cog) return lines;
  if (state.no_grids)
    lines += "rangeasc: --no-grids needs --netcdf FILE (it writes the cube only)\n";
  const std::pair<bool, const char*> cube_only[] = {
      {!state.netcdf_variable.empty(), "--netcdf-variable"},
      {!state.netcdf_units.empty(), "--units"},
      {!state.netcdf_long_name.empty(), "--long-name"},
      {!state.netcdf_standard_name.empty(), "--standard-name"},
      {!state.layer_names.empty(), "--layer-names"},
  };
  for (const auto& [given, name] : cube_only) {
    if (given) lines += "rangeasc: " + std::string(name) + " needs --netcdf FILE\n";
  }
  return lines;
}

// Units that a CF reader will find do not fit the standard name: said, and
// the cube written all the same (the check knows only common units).
std::string units_warning(const run_settings& state) {
  if (state.netcdf_units.empty() || state.netcdf_standard_name.empty()) return {};
  const std::optional<cf_standard_name> name = find_cf_standard_name(state.netcdf_standard_name);
  if (!name || !cf_units_plainly_differ(state.netcdf_units, name->canonical_units)) return {};
  return "rangeasc: warning: --units \"" + state.netcdf_units + "\" cannot be converted to \"" +
         name->canonical_units + "\", the units of the standard name " + name->name +
         "; CF readers will take the units as wrong\n";
}

}  // namespace

std::string read_options(run_settings& state) {
  const std::vector<std::string>& arguments = state.arguments;
  std::string refusals;
  for (std::size_t index = 6; index < arguments.size(); ++index) {
    const std::string_view typed = trimmed(arguments[index]);
    const option_definition* option = find_option(typed);
    if (option == nullptr) {
      refusals += "rangeasc: unknown option " + quoted(arguments[index]) + " (the options are " +
                  options_listed() + ", after the six arguments)\n";
      continue;
    }
    std::string_view value;
    if (option->argument != nullptr) {
      if (index + 1 == arguments.size()) {
        refusals += "rangeasc: " + std::string(option->name) + " needs " + option->needs + "\n";
        break;
      }
      value = trimmed(arguments[++index]);
      if (value.empty()) {
        refusals += "rangeasc: " + std::string(option->name) + " needs " + option->needs + "\n";
        continue;
      }
    }
    refusals += option->apply(state, value);
  }
  if (refusals.empty()) refusals = options_that_need_others(state);
  if (refusals.empty() && state.gis && !state.write_prj) {
    state.prj_text = shipped_wgs84_prj;
    state.write_prj = true;
  }
  if (refusals.empty()) {
    if (const std::string warning = units_warning(state); !warning.empty()) {
      platform::write_error_stream(warning);
    }
  }
  return refusals;
}

std::vector<std::string> options_synopsis() {
  std::vector<std::string> pieces;
  for (const option_definition& option : options) {
    std::string piece = "[";
    piece.append(spelled(option)).append("]");
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::string options_help() {
  constexpr std::size_t help_column = 20;
  std::string text;
  for (const option_definition& option : options) {
    std::string entry = "  " + spelled(option);
    // A name too long for the column puts its help on the next line.
    if (entry.size() + 2 > help_column) entry.append("\n");
    entry.resize(entry.size() <= help_column ? help_column : entry.size() + help_column, ' ');
    for (const char c : std::string_view(option.help)) {
      entry += c;
      if (c == '\n') entry.append(help_column, ' ');
    }
    text.append(entry).append("\n");
  }
  return text;
}
