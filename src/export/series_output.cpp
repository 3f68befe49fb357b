/*
 * Writes the values of a few chosen cells, block by block, as lines of a CSV file. The option
 * setters parse the cell numbers or points into the settings, and choose_series_cells turns them
 * into places in the cell table, with each cell's unchanging fields already formatted. The run, in
 * series_output's constructor, and the check, in forecast_series, both go through that function,
 * so they accept and refuse the same lists. After that each put_block appends one line per cell,
 * and end_of_run puts the file in place. The driver record at the end ties these steps to the rest
 * of the program.
 */
#include "export/series_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/run_end.h"
#include "textio/no_data.h"

namespace {

// The items of a list, split at separator; blanks around an item are not
// part of it.
std::vector<std::string_view> items_of(std::string_view text, char separator) {
  std::vector<std::string_view> items;
  // The return comes after the item that has no separator behind it, so n separators give n + 1
  // items and empty text gives one empty item: "12,,7" gives "12", "" and "7". The callers rely on
  // this to refuse a doubled or trailing separator.
  while (true) {
    const std::size_t end = text.find(separator);
    std::string_view item = text.substr(0, end);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    items.push_back(item);
    if (end == std::string_view::npos) return items;
    text.remove_prefix(end + 1);
  }
}

// True only when the number takes up the whole item: for "12x" from_chars succeeds but stops at
// the x, so the end test fails. A leading plus sign or a number out of the type's range is refused
// as well.
template <typename Number>
bool read_whole(std::string_view item, Number& number) {
  const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), number);
  return error == std::errc{} && end == item.data() + item.size();
}

std::string point_text(const map_point& point) {
  std::string text;
  append_shortest(text, point.x);
  text += ',';
  append_shortest(text, point.y);
  return text;
}

}  // namespace

// Returns an empty string when the list is taken, otherwise the refusal as one LF-ended line;
// cells then holds the items before the refused one. The order given is kept and becomes the order
// of the lines within each block.
std::string read_cell_list(std::string_view text, std::vector<std::int32_t>& cells) {
  const auto refuse = [&](const std::string& why) {
    return "rangeasc: --cells " + quoted(text) + ": " + why +
           "; the list is the model's cell numbers, as in the cell table, separated by "
           "commas (12,40,7)\n";
  };
  // An option given again replaces the earlier list instead of adding to it.
  cells.clear();
  for (const std::string_view item : items_of(text, ',')) {
    std::int32_t number = 0;
    if (item.empty()) return refuse("an item is empty");
    if (!read_whole(item, number)) return refuse(quoted(item) + " is not a cell number");
    // Numbers are compared, not their spelling, so "7,07" is refused as naming cell 7 twice.
    for (const std::int32_t earlier : cells) {
      if (earlier == number) return refuse("it names cell " + std::to_string(number) + " twice");
    }
    cells.push_back(number);
  }
  return {};
}

std::string read_point_list(std::string_view text, std::vector<map_point>& points) {
  const auto refuse = [&](const std::string& why) {
    return "rangeasc: --points " + quoted(text) + ": " + why +
           "; the list is points X,Y in the grid's map units, separated by semicolons "
           "(10.25,-3.5;12,-4)\n";
  };
  points.clear();
  for (const std::string_view item : items_of(text, ';')) {
    if (item.empty()) return refuse("an item is empty");
    const std::vector<std::string_view> numbers = items_of(item, ',');
    // Also refuses an item with too many commas: "1,2,3" splits into three numbers.
    if (numbers.size() != 2) return refuse(quoted(item) + " is not one point X,Y");
    map_point point;
    double* const coordinates[] = {&point.x, &point.y};
    for (std::size_t k = 0; k < 2; ++k) {
      // from_chars reads "inf" and "nan" as doubles, hence the separate test for a finite value.
      if (!read_whole(numbers[k], *coordinates[k]) || !std::isfinite(*coordinates[k])) {
        return refuse(quoted(numbers[k]) + " is not a number");
      }
    }
    // Only points with equal coordinates are caught here, such as 10.25,4 and 10.250,4. Different
    // points inside one square need the cell table and are refused in choose_by_point.
    for (const map_point& earlier : points) {
      if (earlier.x == point.x && earlier.y == point.y) {
        return refuse("it names the point " + point_text(point) + " twice");
      }
    }
    points.push_back(point);
  }
  return {};
}

namespace {

// The table's column and row numbering, and the square's centre, from the
// header's singles as the cube's coordinates are.
series_cell place_cell(const cell_table& table, std::size_t index) {
  // Columns count from 1 at the left and rows from 1 at the top, while rlower_y is the bottom
  // edge, so y is counted from y_dim downwards. With the lower corner at 10,20, a size of 0.5 and
  // y_dim 3, column 2 and row 1 give x = 10 + 1.5 * 0.5 = 10.75 and y = 20 + 2.5 * 0.5 = 21.25.
  series_cell cell;
  cell.index = index;
  cell.entry = table.r_cells[index];
  cell.column = std::int64_t{cell.entry.x} - table.header_grid.first_x;
  cell.row = std::int64_t{cell.entry.y} - table.header_grid.first_y;
  const double size = table.cell_size;
  cell.x = double{table.rlower_x} + (static_cast<double>(cell.column - 1) + 0.5) * size;
  cell.y = double{table.rlower_y} +
           (static_cast<double>(std::int64_t{table.y_dim} - cell.row) + 0.5) * size;
  return cell;
}

// The k, counted from origin in steps of size, whose interval
// [origin + k * size, origin + (k + 1) * size) holds value; the edges are
// worked out as the cube's bounds are. None beyond any grid.
std::optional<std::int64_t> interval_holding(double value, double origin, double size) {
  // Written as a negated comparison so that a size that is not a number is turned away along with
  // zero and negative ones.
  if (!(size > 0) || !std::isfinite(size)) return std::nullopt;
  // With origin 10 and size 0.5, the value 10.75 gives 1.5 and k = 1, the interval [10.5, 11); the
  // value 11 lies on an edge and belongs to k = 2.
  double k = std::floor((value - origin) / size);
  // Also stops a k that is not a number, and keeps the cast to a 64-bit integer below within
  // range.
  if (!(std::fabs(k) < 1e15)) return std::nullopt;
  // The division may round across an edge, so k is checked against the edges themselves and moved
  // by one step where they disagree with it.
  if (origin + k * size > value) {
    k -= 1;
  } else if (origin + (k + 1) * size <= value) {
    k += 1;
  }
  return static_cast<std::int64_t>(k);
}

std::string centre_text(const series_cell& cell) {
  std::string text;
  append_shortest(text, cell.x);
  text += ',';
  append_shortest(text, cell.y);
  return text;
}

// Fills choice.cells in the order the numbers were given, or sets choice.refusal and returns
// early. Cells added before a refusal are dropped by choose_series_cells.
void choose_by_number(const run_settings& settings, const cell_table& table,
                      series_choice& choice) {
  choice.option = "--cells";
  const std::vector<std::int32_t>& wanted_numbers = settings.outputs.of<series_settings>().cells;
  // Each wanted number's entry, found in one pass over the table. A flag
  // for each wanted number's low bits passes over nearly every other entry
  // without asking the map.
  std::unordered_map<std::int32_t, std::optional<std::size_t>> found;
  constexpr std::uint32_t filter_size = 4096;
  std::array<bool, filter_size> maybe_wanted{};
  for (const std::int32_t number : wanted_numbers) {
    // Makes an entry with no index yet; one still without an index after the pass is a cell the
    // table does not list.
    found[number];
    // The cast keeps the array index in range for negative numbers: -1 becomes 4294967295, whose
    // remainder is 4095. Numbers may share a flag, as 5 and 4101 do, so a set flag only means that
    // the map has to be asked.
    maybe_wanted[static_cast<std::uint32_t>(number) % filter_size] = true;
  }
  const cell_entry* const entries = table.r_cells.data();
  const std::size_t count = table.r_cells.size();
  for (std::size_t index = 0; index < count; ++index) {
    const std::int32_t number = entries[index].number;
    if (!maybe_wanted[static_cast<std::uint32_t>(number) % filter_size]) [[likely]]
      continue;
    const auto wanted = found.find(number);
    if (wanted == found.end()) continue;
    // A number listed twice in the table matters only when it is wanted, since it then names two
    // places with values of their own. The entries in the message count from 1.
    if (wanted->second) {
      choice.refusal = "the cell table lists cell " + std::to_string(wanted->first) +
                       " twice (entries " + std::to_string(*wanted->second + 1) + " and " +
                       std::to_string(index + 1) +
                       "); name it by a point in its square with --points";
      return;
    }
    wanted->second = index;
  }
  // Goes through the wanted numbers again rather than the map, whose order is unspecified, so that
  // the lines come out in the order asked for.
  for (const std::int32_t number : wanted_numbers) {
    const std::optional<std::size_t> index = found[number];
    if (!index) {
      choice.refusal = "cell " + std::to_string(number) + " is not in the cell table";
      return;
    }
    choice.cells.push_back(place_cell(table, *index));
  }
}

// The cell nearest to the point by the distance to its centre; the first in
// the table among equals. None in a table without cells.
std::optional<series_cell> nearest_cell(const cell_table& table, const map_point& point) {
  std::optional<series_cell> nearest;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t index = 0; index < table.r_cells.size(); ++index) {
    const series_cell cell = place_cell(table, index);
    const double distance = std::hypot(cell.x - point.x, cell.y - point.y);
    // The first cell is taken whatever its distance, so a table with cells always gives an answer;
    // the strict comparison then keeps the earlier of two equally near cells.
    if (!nearest || distance < least) {
      nearest = cell;
      least = distance;
    }
  }
  return nearest;
}

void choose_by_point(const run_settings& settings, const cell_table& table, series_choice& choice) {
  choice.option = "--points";
  // Each square's cell, by its stored column and row: the last the table
  // lists there, whose value the grids show.
  const auto key = [](std::int64_t x, std::int64_t y) -> std::optional<std::uint64_t> {
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    // A square outside the 32-bit range gets no key. Cut down to 32 bits, it could match a cell
    // somewhere else.
    if (x < low || x > high || y < low || y > high) return std::nullopt;
    // Column in the upper half, row in the lower. The row goes through an unsigned 32-bit type so
    // that a negative one does not spread its sign bits over the column.
    return std::uint64_t{static_cast<std::uint32_t>(x)} << 32 | static_cast<std::uint32_t>(y);
  };
  std::unordered_map<std::uint64_t, std::size_t> cell_at;
  for (std::size_t index = 0; index < table.r_cells.size(); ++index) {
    cell_at[*key(table.r_cells[index].x, table.r_cells[index].y)] = index;
  }
  std::vector<std::string> given;
  for (const map_point& point : settings.outputs.of<series_settings>().points) {
    // k_x counts squares from the left edge and k_y from the bottom one. With the lower corner at
    // 10,20, size 0.5 and y_dim 3, the point 10.6,21.2 gives k_x = 1 and k_y = 2, so column 2 and
    // row 3 - 2 = 1, the square that place_cell centres at 10.75,21.25.
    const auto k_x = interval_holding(point.x, table.rlower_x, table.cell_size);
    const auto k_y = interval_holding(point.y, table.rlower_y, table.cell_size);
    // Column k_x + 1 and row y_dim - k_y of the cell table's numbering.
    const auto square = k_x && k_y ? key(table.header_grid.first_x + *k_x + 1,
                                         table.header_grid.first_y + table.y_dim - *k_y)
                                   : std::nullopt;
    const auto found = square ? cell_at.find(*square) : cell_at.end();
    // Reached both for a point off the grid and for a square within it that no cell fills. The
    // search through the whole table for the nearest cell serves the message alone and happens at
    // most once, as the function then returns.
    if (found == cell_at.end()) {
      const std::optional<series_cell> nearest = nearest_cell(table, point);
      choice.refusal = "no cell's square holds the point " + point_text(point) +
                       (nearest ? " (the nearest cell is " + std::to_string(nearest->entry.number) +
                                      ", centred at " + centre_text(*nearest) + ")"
                                : " (the cell table lists no cell)");
      return;
    }
    // Two points in one square would write the same cell's lines twice. given grows together with
    // choice.cells, so given[k] is the text of the point that chose cell k.
    for (std::size_t k = 0; k < choice.cells.size(); ++k) {
      if (choice.cells[k].index == found->second) {
        choice.refusal = "the points " + given[k] + " and " + point_text(point) +
                         " both lie in cell " + std::to_string(choice.cells[k].entry.number);
        return;
      }
    }
    choice.cells.push_back(place_cell(table, found->second));
    given.push_back(point_text(point));
  }
}

// A cell's fields between the block's and its value: "17,3,4,2,1,10.75,20.25,".
std::string cell_fields(const series_cell& cell) {
  std::string fields;
  for (const std::int64_t number : {std::int64_t{cell.entry.number}, std::int64_t{cell.entry.zone},
                                    std::int64_t{cell.entry.range_type}, cell.column, cell.row}) {
    append_shortest(fields, number);
    fields += ',';
  }
  return fields + centre_text(cell) + ',';
}

}  // namespace

// Points decide when there are any, the cell numbers otherwise. The result carries either a
// refusal or the cells, not both.
series_choice choose_series_cells(const run_settings& settings, const cell_table& table) {
  series_choice choice;
  if (!settings.outputs.of<series_settings>().points.empty()) {
    choose_by_point(settings, table, choice);
  } else {
    choose_by_number(settings, table, choice);
  }
  if (!choice.refusal.empty()) choice.cells.clear();
  // These fields are the same in every block, so they are formatted once here; append_series_lines
  // copies them and most_series_bytes measures them.
  for (series_cell& cell : choice.cells) cell.fields = cell_fields(cell);
  return choice;
}

// The column order has to match append_series_lines: the three block fields, then cell_fields from
// cell to y, then the value.
const char* const series_heading = "year,month,layer,cell,zone,range_type,column,row,x,y,value\r\n";

// Adds to lines without clearing it. For year 2001, month 3, layer 2 and a cell with the fields
// "17,3,4,2,1,10.75,20.25,", the value 1.5 gives "2001,3,2,17,3,4,2,1,10.75,20.25,1.5". Without a
// value the line ends in the comma, so the number of columns stays the same.
void append_series_lines(std::string& lines, const block_position& at,
                         std::span<const series_cell> cells, std::span<const float> values) {
  std::string block;
  for (const std::int32_t number : {at.year, at.month, at.layer}) {
    append_shortest(block, number);
    block += ',';
  }
  for (const series_cell& cell : cells) {
    lines += block;
    lines += cell.fields;
    // No data: an empty field.
    if (cell.index < values.size() && values[cell.index] != textio::no_data) {
      append_shortest(lines, values[cell.index]);
    }
    lines += "\r\n";
  }
}

namespace {

[[noreturn]] void stop_cells_not_found(const series_choice& choice) {
  run_end::stop(run_end::exit_stopped, {{"No series can be written: " + choice.refusal + "."}},
                "rangeasc: " + choice.option + ": " + choice.refusal + "\n");
}

}  // namespace

series_output::series_output(const run_settings& settings, const cell_table& table,
                             run_record& record)
    : file_(settings.outputs.of<series_settings>().path, settings, record) {
  run_end::active_call call("series_output");
  series_choice choice = choose_series_cells(settings, table);
  // Has to come before begin, so that a list that cannot be met ends the run before the file is
  // begun.
  if (!choice.refusal.empty()) stop_cells_not_found(choice);
  cells_ = std::move(choice.cells);
  file_.begin(settings, series_driver, series_heading);
}

void series_output::put_block(const block_position& at, std::span<const float> values) {
  run_end::active_call call("series_output");
  // The member string is reused from block to block, which spares growing it anew each time; the
  // block's lines then go to the file in a single write.
  lines_.clear();
  append_series_lines(lines_, at, cells_, values);
  file_.write(lines_);
}

void series_output::end_of_run() {
  run_end::active_call call("series_output");
  // Belongs after the last put_block: the interrupt report below says that an older file of the
  // name is as it was, which holds only while nothing has been put in place.
  file_.put_in_place();
}

namespace {

// Counts a minus sign as well: -5 gives 2.
std::uint64_t digits(std::int64_t number) {
  std::string text;
  append_shortest(text, number);
  return text.size();
}

// The series' bytes at the most: its lines with the longest value a single
// takes in the fewest digits ("-1.17549435e-38").
std::uint64_t most_series_bytes(const run_settings& settings,
                                const std::vector<series_cell>& cells) {
  constexpr std::uint64_t longest_value = 15;
  std::uint64_t per_line = 0;  // the cells' lines of one block, without the block's fields
  // The 2 is for the CR and LF. The fields "17,3,4,2,1,10.75,20.25," have 23 characters, so that
  // cell adds 23 + 15 + 2 = 40.
  for (const series_cell& cell : cells) per_line += cell.fields.size() + longest_value + 2;
  // A negative count would turn into a huge unsigned number; as zero it agrees with the loop
  // below, which then adds nothing.
  const auto layers = static_cast<std::uint64_t>(std::max(settings.layers, 0));
  std::uint64_t month_and_layer = 0;  // "<month>,<layer>," over one year's blocks
  for (std::int64_t month = 1; month <= 12; ++month) {
    for (std::int64_t layer = 1; layer <= settings.layers; ++layer) {
      // The 2 is for the two commas. With one layer, the months 1 to 9 add 4 each and 10 to 12 add
      // 5 each, 51 in all.
      month_and_layer += digits(month) + digits(layer) + 2;
    }
  }
  std::uint64_t bytes = std::char_traits<char>::length(series_heading);
  // Year by year, because the length of the year's number may change within the run. One cell with
  // 23 characters of fields and one layer takes (4 + 1) * 12 + 51 + 12 * 40 = 591 bytes in 2001,
  // on top of the heading's 60.
  for (std::int64_t year = settings.start_year; year <= settings.end_year; ++year) {
    bytes += cells.size() * ((digits(year) + 1) * 12 * layers + month_and_layer) +
             12 * layers * per_line;
  }
  return bytes;
}

std::string cell_line(const run_settings& settings, const series_cell& cell, std::size_t k) {
  std::string line = "Series ";
  const std::vector<map_point>& points = settings.outputs.of<series_settings>().points;
  // points[k] is the point that chose cell k, because choose_by_point adds one cell per point in
  // the order given and a refusal leaves no cells to describe.
  if (!points.empty()) {
    line += "point " + point_text(points[k]) + ": cell ";
  } else {
    line += "cell ";
  }
  return line + std::to_string(cell.entry.number) + ", zone " + std::to_string(cell.entry.zone) +
         ", range type " + std::to_string(cell.entry.range_type) + ", column " +
         std::to_string(cell.column) + ", row " + std::to_string(cell.row) + ", centred at " +
         centre_text(cell) + ".";
}

}  // namespace

output_forecast forecast_series(const run_settings& settings, const cell_table& table,
                                forecast_scope scope) {
  output_forecast forecast;
  forecast.name = "the series";
  const std::string& path = settings.outputs.of<series_settings>().path;
  forecast.writes_in = path;
  forecast.one_file = true;
  // It needs no room at the least: a run finds its cells when it makes it.
  if (scope == forecast_scope::room) return forecast;
  const series_choice choice = choose_series_cells(settings, table);
  // Widened before the subtraction so that the product is worked out in 64 bits. The years 2001 to
  // 2002 with 3 layers make 2 * 12 * 3 = 72 blocks, and two cells then make 144 lines; the heading
  // counts in the bytes but not in the lines.
  const std::uint64_t blocks = static_cast<std::uint64_t>(
      (std::int64_t{settings.end_year} - settings.start_year + 1) * 12 * settings.layers);
  forecast.bytes = most_series_bytes(settings, choice.cells);
  forecast.files = "Series the run would write: " + path + ", " +
                   std::to_string(blocks * choice.cells.size()) + " lines, at most " +
                   std::to_string(forecast.bytes) + " bytes; ";
  // After a refusal there are no cells, so no lines are added here and the refusal alone explains
  // why.
  for (std::size_t k = 0; k < choice.cells.size(); ++k) {
    forecast.cell_lines.push_back(cell_line(settings, choice.cells[k], k));
  }
  // The cells are found before the file is claimed.
  forecast.refusal = choice.refusal.empty()
                         ? csv_file_refusal(settings, series_driver, path, "the series' file")
                         : choice.option + ": " + choice.refusal;
  return forecast;
}

namespace {

std::string set_series(run_settings& state, std::string_view path) {
  state.outputs.of<series_settings>().path = path;
  return {};
}

// What the setters return is the refusal, so the text from the list reader goes straight back;
// empty means the list was taken.
std::string set_cells(run_settings& state, std::string_view list) {
  return read_cell_list(list, state.outputs.of<series_settings>().cells);
}

std::string set_points(run_settings& state, std::string_view list) {
  return read_point_list(list, state.outputs.of<series_settings>().points);
}

constexpr option_definition series_options[] = {
    {"--series", "FILE",
     "also write FILE, a CSV of the values of the cells\n--cells or --points name, in every grid",
     "the name of the series file to write", set_series},
    {"--cells", "N,M,...", "the series' cells, by the model's cell numbers",
     "the model's cell numbers, separated by commas", set_cells},
    {"--points", "X,Y;...",
     "the series' cells, by points in map units: the cell\nwhose square holds each point",
     "points X,Y, separated by semicolons", set_points},
};

// The lists serve the series alone, and the series needs one of them.
std::string series_options_without_others(const run_settings& state, bool) {
  const series_settings& own = state.outputs.of<series_settings>();
  const bool cells = !own.cells.empty();
  const bool points = !own.points.empty();
  // Tested first, so that below at most one of the two lists is set and a single line answers the
  // mistake, even when --series is absent too.
  if (cells && points) {
    return "rangeasc: --cells and --points cannot both be given: the series takes its cells "
           "from one of them\n";
  }
  if (!own.path.empty()) {
    return cells || points ? ""
                           : "rangeasc: --series needs --cells N,M,... or --points X,Y;... "
                             "(the cells whose values it lists)\n";
  }
  // The refusals are asked for even when the series is not chosen, which is how a list without a
  // file to go to gets noticed.
  if (cells) return "rangeasc: --cells needs --series FILE\n";
  if (points) return "rangeasc: --points needs --series FILE\n";
  return {};
}

std::string no_lines(const run_settings&) { return {}; }

}  // namespace

// Set up at compile time, so no other file's start-up code can find it unfilled. The members left
// out, counted_as and describes_the_data, keep their defaults: this output does not satisfy the
// options that describe the data.
constinit const output_driver series_driver = {
    .options = series_options,
    .chosen =
        [](const run_settings& settings) {
          return !settings.outputs.of<series_settings>().path.empty();
        },
    .option_refusals = series_options_without_others,
    .option_warnings = no_lines,
    .argument_refusals = no_lines,
    .make = [](const run_settings& settings, const cell_table& table, run_record& record, bool,
               const std::shared_ptr<start_up_work>&) -> std::unique_ptr<output> {
      // The spare core and the start-up work are left unused: the lines are formatted in
      // put_block, on the thread that calls it.
      return std::make_unique<series_output>(settings, table, record);
    },
    .forecast = forecast_series,
    .each_file_name =
        [](const run_settings& settings, const std::function<bool(const std::string&)>& each) {
          // With a single name, the answer of each is also the answer here; false tells
          // written_by_another_output that the name is taken.
          return each(settings.outputs.of<series_settings>().path);
        },
    .files_are = "the run's series",
    // A few lines per block: not counted on the progress line, as the summary's.
    .bytes_per_block = [](const run_settings&, const cell_table&) -> std::uint64_t { return 0; },
    .keeps_thread = false,
    .interrupted_before =
        [](const run_settings& settings, const block_position&) {
          return "while writing " +
                 run_end::shown_path(settings.outputs.of<series_settings>().path) +
                 "; the series was not written (an older file of that name is as it was)";
        },
    .written = nullptr,
    .written_alone = false,
    .promise = "it would list every chosen cell of every block",
};
