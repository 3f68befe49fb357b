// Whole-program tests of option values the run refuses before anything is
// read: one error-stream line that names what is wrong, status 1, no summary,
// nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::program_result;
using testing_support::run_rangeasc_exe;
using testing_support::temp_dir;
using testing_support::write_file;

// The refusal prints this list in parentheses, and three cases below compare it byte for byte, so
// order, spacing and commas matter as much as the names.
const std::string cube_names =
    "time, time_bnds, layer, lat, lon, lat_bnds, lon_bnds, x, y, x_bnds, y_bnds, crs, bnds, "
    "layer_name, zone, range_type, cell_number";

struct option_value_case {
  const char* name;
  std::vector<std::string> options;  // {dir} is a folder holding the .prj files below
  // Matched as the start of the error stream, with {dir} filled in as in the options. Text ending
  // in a line end pins the whole line; the unknown option's stops at "(the options are", leaving
  // the list after it open.
  std::string err;
};

TEST(OptionValue, RefusedBeforeAnythingIsReadWithOneLineThatSaysWhy) {
  temp_dir dir;
  write_file(dir.path() / "blank.prj", "  \r\n");
  // The explicit length keeps the NUL, where a plain literal would end before it. The text before
  // it is 16 characters, so the NUL sits at offset 16 counted from 0, the byte the expected
  // message names.
  write_file(dir.path() / "nul.prj", std::string("GEOGCS[\"WGS 84\"]\0", 17));
  const std::string folder = dir.prefix();
  const option_value_case cases[] = {
      {"PrjOfBlanks",
       {"--prj", "{dir}blank.prj"},
       "rangeasc: the --prj file {dir}blank.prj holds only blanks and line ends; it should hold "
       "one coordinate system\n"},
      {"PrjWithANul",
       {"--prj", "{dir}nul.prj"},
       "rangeasc: the --prj file {dir}nul.prj holds a NUL byte (at byte 16); it should hold the "
       "text of one coordinate system\n"},
      {"LayerNameWithALineEnd",
       {"--netcdf", "{dir}c.nc", "--layer-names", "a\n,b"},
       "rangeasc: --layer-names: \"a\\n,b\" holds a control character; names are text on one "
       "line\n"},
      {"UnknownOptionWithALineEnd",
       {"--plain\nheader"},
       "rangeasc: unknown option \"--plain\\nheader\" (the options are"},
      {"VariableBounds",
       {"--netcdf", "{dir}c.nc", "--netcdf-variable", "bnds"},
       "rangeasc: --netcdf-variable: \"bnds\" is the name of one of the cube's coordinates or maps "
       "(" +
           cube_names + ")\n"},
      {"VariableXWhateverTheGrid",
       {"--netcdf", "{dir}c.nc", "--netcdf-variable", "x"},
       "rangeasc: --netcdf-variable: \"x\" is the name of one of the cube's coordinates or maps (" +
           cube_names + ")\n"},
      {"VariableCrsWithoutPrj",
       {"--netcdf", "{dir}c.nc", "--netcdf-variable", "crs"},
       "rangeasc: --netcdf-variable: \"crs\" is the name of one of the cube's coordinates or maps "
       "(" +
           cube_names + ")\n"},
  };
  const auto in_folder = [&folder](std::string text) {
    // Each search starts again from the front, so this ends only because the folder's own path
    // does not contain {dir}. The 5 is the length of that mark.
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
      text.replace(at, 5, folder);
    return text;
  };
  for (const option_value_case& c : cases) {
    SCOPED_TRACE(c.name);
    // No model files are created in the folder, so a run that tried to read them before checking
    // its options could not give the expected message.
    std::vector<std::string> arguments = {folder + "model", "f", folder + "g", "2000", "2000", "1"};
    for (const std::string& option : c.options) arguments.push_back(in_folder(option));
    const program_result result = run_rangeasc_exe(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string err = in_folder(c.err);
    EXPECT_TRUE(result.err.starts_with(err)) << result.err;
    // One line: a value's line end does not split it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "c.nc"));
  // The two entries are blank.prj and nul.prj. Counting after the loop covers every case, since
  // they share the folder, and catches a leftover under any name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
