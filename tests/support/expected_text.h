// Test support: the items and console lines rangeasc writes, built from
// their parts, so that an expectation reads as the message it checks. Lines
// end in CR LF; a read-in value is given as its 16-character real item.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// A path as the error stream shows it: as the host opened it.
std::string shown_path(const std::string& system_path);

// The end of an "unknown option" line: every option, listed.
inline const std::string options_are =
    " (the options are --plain-header, --prj FILE, --gis, --full-grid, --check, --netcdf FILE, "
    "--netcdf-variable NAME, --no-grids, --units TEXT, --long-name TEXT, --standard-name NAME, "
    "--layer-names A,B,..., --cog, --summary FILE, --summary-by KEYS, --series FILE, --cells "
    "N,M,... and --points X,Y;...)\n";

// An integer item: the value right-aligned in 11 characters.
std::string integer_item(std::int32_t value);
// The shortest text that reads back as value, for listing values read.
std::string real_text(float value);

// The console line of a missing or unusable argument, by its position (1 to
// 6), and all six in order.
std::string argument_message(int position);
std::string argument_messages();

// The progress line of one grid.
std::string progress_line(std::int32_t layer, std::int32_t month, std::int32_t year);
// The start-up summary: a line of one blank, then what the run exports.
std::string summary_lines(const std::string& model_output, const std::string& root,
                          std::int32_t first_year, std::int32_t last_year, std::int32_t layers);

// The two lines of each disagreement between a block's header and the loop.
std::string count_disagreement_lines(std::int32_t expected, const std::string& read_in_item);
std::string year_disagreement_lines(std::int32_t expected, const std::string& read_in_item);
std::string month_disagreement_lines(std::int32_t expected, const std::string& read_in_item);

// The stop on a model output file that does not open; shown_name is the
// file's name as the message shows it, blanks of the name field included.
std::string unopened_model_output_lines(const std::string& shown_name);
// The stop on a grid file that cannot be created.
std::string uncreated_grid_line(const std::string& name);

}  // namespace testing_support
