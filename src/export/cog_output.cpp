/*
 * Writes each block's values as a GeoTIFF on the header's grid, with a second thread doing the
 * placing, compressing and writing. The run's thread checks the file name, opens a temporary file,
 * copies the values and queues them as a job. The writing thread takes jobs in order, fills the
 * temporary files and queues them again as finished. The run's thread then gives each finished
 * file its real name, at the next block or at the end of the run. The queues and the failure notes
 * are shared under the thread's mutex, and a failure on the writing thread is reported from the
 * run's thread. A forecast works out the sizes and refusals without writing a GeoTIFF to disk.
 */
#include "export/cog_output.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "base/run_end.h"
#include "encode/chunk_deflate.h"
#include "export/ascii_grid.h"
#include "export/cube_output.h"
#include "export/grid_file.h"
#include "geotiff/cog_writer.h"
#include "input/model_output.h"
#include "textio/no_data.h"

namespace {

// Files waiting for the thread or being written, at most: each holds a copy
// of its block and a temporary file open.
constexpr std::size_t files_in_hand = 2;

// Values filled with -9999 between two looks for an interrupt: well under a
// second of work.
constexpr std::size_t fill_piece = std::size_t{16} << 20;

// Deflate, through the encoder the cube's chunks take: tiles that are
// mostly no data go through its fill-run path. No predictor: on grids of
// scattered cells the floating-point predictor made files 1.4 to 1.9 times
// larger (bench/README.md).
constexpr std::uint16_t deflate_compression = 8;

// The encoding keeps a reference to the deflater, which must outlive it. Each span it returns
// points into the deflater's own buffer, so a tile's bytes have to be used before the next tile is
// encoded.
geotiff::tile_encoding deflated_tiles(encode::chunk_deflater& deflater) {
  return {deflate_compression, [&deflater](const float* values, std::size_t count) {
            return deflater.deflate(values, count);
          }};
}

// The --prj file's coordinate system without the line end and blanks after
// it; empty without --prj.
std::string_view system_of(const run_settings& settings) {
  if (!settings.write_prj) return {};
  std::string_view text = settings.prj_text;
  // Only the end is trimmed: a text ending in "]\r\n" then ends at the bracket, and blanks inside
  // it stay. A text of nothing but these characters comes out empty.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// Every GeoTIFF name of the run, in the run's order, until each says stop.
template <typename Each>
void each_cog_name(const run_settings& settings, Each&& each) {
  // The result of the walk is dropped here. A caller that needs to know whether it was stopped
  // keeps its own flag, as the driver's each_file_name does.
  each_block_position(settings.start_year, settings.end_year, settings.layers,
                      [&](const block_position& at) { return each(cog_file_name(settings, at)); });
}

// Everything that is the same for all files of the run. The metadata stays empty here because it
// names the block; each caller adds it from metadata_of() before the head is written or measured.
geotiff::image_description describe(const run_settings& settings, const cell_table& table) {
  geotiff::image_description description;
  const grid_window& grid = table.header_grid;
  description.columns = grid.columns;
  description.rows = grid.rows;
  // From the header's singles, as the cube's coordinates are.
  const double cell = table.cell_size;
  description.cell_size = cell;
  description.left = table.rlower_x;
  // The header gives the lower edge and an image starts at its upper one, so the height is added:
  // a lower edge of -90 with 360 rows of 0.5 gives a top of 90. The sum is done in doubles so that
  // it is not rounded to a single.
  description.top = double{table.rlower_y} + cell * static_cast<double>(grid.rows);
  description.keys = geotiff::geo_keys_of(system_of(settings));
  description.no_data = textio::no_data_header_text;
  return description;
}

// The band's description, units and names as the cube's options give them,
// and the block's year, month and layer.
std::string metadata_of(const run_settings& settings, const block_position& at) {
  std::vector<geotiff::metadata_item> items;
  items.push_back({"DESCRIPTION", netcdf_data_variable(settings), true, "description"});
  if (!settings.netcdf_units.empty()) {
    items.push_back({"UNITTYPE", settings.netcdf_units, true, "unittype"});
  }
  if (!settings.netcdf_long_name.empty()) {
    items.push_back({"long_name", settings.netcdf_long_name, true, ""});
  }
  if (!settings.netcdf_standard_name.empty()) {
    items.push_back({"standard_name", settings.netcdf_standard_name, true, ""});
  }
  // Layers count from 1 and the names from 0, so layer 3 takes layer_names[2]. A layer past the
  // end of the list gets no layer_name item, and a negative one turns into a huge unsigned number
  // that fails the same test.
  const auto layer = static_cast<std::size_t>(at.layer);
  if (layer >= 1 && layer <= settings.layer_names.size()) {
    items.push_back({"layer_name", settings.layer_names[layer - 1], true, ""});
  }
  items.push_back({"year", std::to_string(at.year), false, ""});
  items.push_back({"month", std::to_string(at.month), false, ""});
  items.push_back({"layer", std::to_string(at.layer), false, ""});
  return geotiff::gdal_metadata_xml(items);
}

// Both end years count: 2000 to 2002 with 2 layers is 3 * 12 * 2 = 72 files. The years are widened
// before the subtraction so that it cannot overflow an int, and a negative layer count gives 0.
std::int64_t files_of_run(const run_settings& settings) {
  return (std::int64_t{settings.end_year} - settings.start_year + 1) * 12 *
         std::int64_t{std::max(settings.layers, 0)};
}

// Where an interrupt leaves the run while the GeoTIFF at path is written.
std::string inside_geotiff(const std::string& path) {
  // The older file is untouched because the bytes go to a temporary file, which takes the name
  // only in put_finished_in_place().
  return "while writing " + run_end::shown_path(path) +
         "; that GeoTIFF was not written (an older file of that name is as it was), the files "
         "before it are complete";
}

std::string cells_left_out(std::int64_t outside, std::size_t cells) {
  return std::to_string(outside) + " of " + std::to_string(cells) + " cells";
}

// Shared by the constructor, which stops the run with it, and the forecast, which reports it
// beforehand.
std::string empty_grid_refusal(const grid_window& grid) {
  return "the header's grid of " + std::to_string(grid.columns) + " columns by " +
         std::to_string(grid.rows) + " rows holds no position, and a GeoTIFF needs one";
}

}  // namespace

// Relies on grid names ending in a four-character extension: root_2000_01_1.asc becomes
// root_2000_01_1.tif. A change to the ending in grid_file_name() has to be followed here.
std::string cog_file_name(const run_settings& settings, const block_position& at) {
  std::string name = grid_file_name(settings, at);
  return name.replace(name.size() - 4, 4, ".tif");
}

// Empty when there is nothing to warn of: no coordinate system was given, or its keys place the
// image. It does not stop the run, as the files still carry the text.
std::string cog_placement_warning(const run_settings& settings) {
  if (!settings.write_prj || geotiff::geo_keys_of(system_of(settings)).placed) return {};
  return "rangeasc: warning: the coordinate system of " + run_end::shown_path(settings.prj_path) +
         " has no EPSG code and is no projection the GeoTIFF keys describe: the GeoTIFFs hold "
         "its text only, and GIS may not place them\n";
}

cog_output::cog_output(const run_settings& settings, const cell_table& table, run_record& record)
    : settings_(settings),
      grid_(table.header_grid),
      cells_(table.r_cells.size()),
      inputs_(run_inputs(settings)),
      record_(record),
      description_(std::make_unique<geotiff::image_description>(describe(settings, table))) {
  run_end::active_call call("cog_output");
  // Tested before the thread starts, because write_files() sizes its buffer from the product of
  // these two numbers.
  if (grid_.columns <= 0 || grid_.rows <= 0) {
    const std::string refusal = empty_grid_refusal(grid_);
    run_end::stop(run_end::exit_stopped, {{"No GeoTIFF can be written: " + refusal + "."}},
                  "rangeasc: --cog: " + refusal + "\n");
  }
  // Every name, before the first grid, as the cube's is; each again when
  // its file is begun and when it takes the name.
  each_cog_name(settings, [&](const std::string& path) {
    std::string refusal;
    const grid_file::opening checked =
        check_name_to_replace(path, inputs_, &record.files_written, refusal);
    if (checked != grid_file::opening::opened) stop_cannot_create(path, checked, refusal);
    return true;
  });
  if (const std::string warning = cog_placement_warning(settings); !warning.empty()) {
    platform::write_error_stream(warning);
  }
  // Last, once the members are made and the checks are done, since the thread uses them at once.
  // It also keeps a reference to the table, which must therefore live until the thread has ended.
  thread_.start([this, &table] { write_files(table); });
}

// The thread works on this object's queues and cell order, so it is stopped before they are
// destroyed.
cog_output::~cog_output() { thread_.stop(true); }

// The writing thread's whole life: order the cells, fill the grid, then one job after another. The
// mutex is held while the queues and flags change and released while a file is made, so that
// put_block() can queue the next block meanwhile.
void cog_output::write_files(const cell_table& table) {
  platform::leave_interrupts_to_other_threads();
  order_ = order_cells(table.r_cells, table.header_grid);
  // Filled once: every block places the same cells, and the rest stays
  // -9999. In pieces: an interrupt ends the thread, and the run's thread
  // finds it between its short waits.
  std::vector<float> grid;
  // The memory is taken once, so the growth below does not move the values already filled. With
  // room for 40,000,000 values the size goes to 16,777,216, then 33,554,432, then 40,000,000.
  grid.reserve(static_cast<std::size_t>(grid_.columns * grid_.rows));
  while (grid.size() < grid.capacity()) {
    if (platform::interrupt_signal() != 0) return;
    grid.resize(std::min(grid.capacity(), grid.size() + fill_piece), textio::no_data);
  }
  // The encoder and the file's byte buffers live outside the loop so that they serve every file.
  encode::chunk_deflater deflater;
  geotiff::cog_bytes bytes;
  std::unique_lock lock(thread_.mutex());
  while (std::optional<job> next = thread_.next(lock, waiting_)) {
    // Set before the lock is released. The job has left waiting_ by now, and without the flag
    // end_of_run() could take the empty queue for the end of the work, and put_block() would count
    // one file too few.
    busy_ = true;
    writing_ = next->path;
    lock.unlock();
    const bool written = write_file(*next, grid, deflater, bytes);
    lock.lock();
    busy_ = false;
    writing_.clear();
    // The copy of the values goes back to thread_ before the job moves on, so a finished file
    // waiting for its name does not hold its block as well.
    thread_.give_back(std::move(next->values));
    if (written) written_.push_back(std::move(*next));
    thread_.notify();
    // After a failure the thread takes no further job. The notify above comes first, so that a
    // run's thread waiting for room wakes and looks at what write_file() noted.
    if (!written) return;
  }
}

// Returns true when the temporary file holds the whole GeoTIFF. On false the cause is in
// interrupted_path_ or in refusal_ with refused_path_, unless the thread is being abandoned, when
// nothing is noted. Called without the lock.
bool cog_output::write_file(job& next, std::vector<float>& grid, encode::chunk_deflater& deflater,
                            geotiff::cog_bytes& bytes) {
  place_cells(order_, next.values, grid_, grid);
  // A copy, since the metadata differs from block to block while description_ stays as the
  // constructor made it.
  geotiff::image_description description = *description_;
  description.metadata = metadata_of(settings_, next.at);
  // The callback lets a long compression end early, on an interrupt or when the output is being
  // destroyed. The GeoTIFF is built in memory first, so an early end leaves the temporary file
  // unwritten.
  const bool complete = geotiff::write_cog(
      description, grid, deflated_tiles(deflater),
      [this] { return platform::interrupt_signal() == 0 && !thread_.abandoning(); }, bytes);
  if (!complete) {
    std::lock_guard guard(thread_.mutex());
    if (platform::interrupt_signal() != 0) interrupted_path_ = next.path;
    return false;
  }
  platform::temporary_file& file = *next.temporary;
  // The head goes before the tiles. If writing it fails the tiles are not tried, so file.error()
  // below belongs to the write that failed.
  if (file.write(bytes.head.data(), bytes.head.size()) &&
      file.write(bytes.tiles.data(), bytes.tiles.size())) {
    bytes_written_ += bytes.head.size() + bytes.tiles.size();
    return true;
  }
  std::lock_guard guard(thread_.mutex());
  refusal_ = file.error();
  refused_path_ = next.path;
  return false;
}

// Takes the lock held and returns with it held, but releases it around each file so that the
// writing thread is not kept waiting by the disk. The job is moved out first because written_ may
// grow meanwhile. Naming happens on the run's thread, which keeps record_.files_written out of the
// writing thread's hands.
void cog_output::put_finished_in_place(std::unique_lock<std::mutex>& lock) {
  while (!written_.empty()) {
    job done = std::move(written_.front());
    written_.pop_front();
    lock.unlock();
    put_in_place(*done.temporary, done.path, inputs_, record_.files_written);
    lock.lock();
  }
}

// Turns what the writing thread left behind into the end of the run, on the run's thread: an
// interrupt first, then an exception, then a failed write. Called with the lock held, and returns
// with it held when there is nothing to report.
void cog_output::end_if_failed(std::unique_lock<std::mutex>& lock) {
  if (!interrupted_path_.empty()) {
    // Copied while the lock is held, because the message is made after it is released.
    const std::string path = interrupted_path_;
    lock.unlock();
    run_end::end_if_interrupted([&path] { return inside_geotiff(path); });
    lock.lock();
  }
  thread_.rethrow_failure(lock);
  if (!refusal_.empty()) {
    const std::string refusal = refusal_;
    const std::string path = refused_path_;
    lock.unlock();
    run_end::fail(path, refusal);
  }
}

void cog_output::wait_unless_interrupted(std::unique_lock<std::mutex>& lock,
                                         const std::function<bool()>& ready) {
  // The message's path is chosen when the message is made, not when the wait begins, since the
  // thread moves from file to file during the wait. The file being written comes first, then the
  // next one waiting, then the first finished one.
  thread_.wait_unless_interrupted(lock, ready, [this] {
    return inside_geotiff(!writing_.empty()   ? writing_
                          : !waiting_.empty() ? waiting_.front().path
                          : !written_.empty() ? written_.front().path
                                              : std::string());
  });
}

void cog_output::put_block(const block_position& at, std::span<const float> values) {
  run_end::active_call call("cog_output");
  std::unique_lock lock(thread_.mutex());
  // This first wait also ends when a finished file is there, so that it gets its name now even if
  // the queue is still full. The second wait below is for room alone: with one file being written
  // and one waiting the count is 2, and it goes on once that falls to 1.
  wait_unless_interrupted(lock, [this] {
    return thread_.failed() || !interrupted_path_.empty() || !refusal_.empty() ||
           !written_.empty() || waiting_.size() + (busy_ ? 1 : 0) < files_in_hand;
  });
  end_if_failed(lock);
  put_finished_in_place(lock);
  wait_unless_interrupted(lock, [this] {
    return thread_.failed() || !interrupted_path_.empty() || !refusal_.empty() ||
           waiting_.size() + (busy_ ? 1 : 0) < files_in_hand;
  });
  end_if_failed(lock);
  lock.unlock();
  // The name check and the temporary file are done without the lock, so the writing thread can
  // finish its file meanwhile. The values stay empty until both have succeeded, which spares the
  // copy of a block that could not be written.
  job next{at, cog_file_name(settings_, at), std::make_unique<platform::temporary_file>(), {}};
  std::string refusal;
  // The cube's and the summary's names were checked against the GeoTIFFs'
  // before the first block.
  const grid_file::opening checked =
      check_name_to_replace(next.path, inputs_, &record_.files_written, refusal);
  if (checked != grid_file::opening::opened) stop_cannot_create(next.path, checked, refusal);
  begin_temporary(*next.temporary, next.path);
  lock.lock();
  // The span belongs to the caller and the thread reads the values after this call has returned,
  // so the job needs its own copy.
  next.values = thread_.copy_of(lock, values);
  waiting_.push_back(std::move(next));
  lock.unlock();
  thread_.notify();
}

// Goes round until no job is waiting or being written, naming finished files as they come instead
// of keeping them all for the end. The lock is released before the thread is stopped.
void cog_output::end_of_run() {
  run_end::active_call call("cog_output");
  std::unique_lock lock(thread_.mutex());
  for (;;) {
    end_if_failed(lock);
    put_finished_in_place(lock);
    if (waiting_.empty() && !busy_) break;
    wait_unless_interrupted(lock, [this] {
      return thread_.failed() || !interrupted_path_.empty() || !refusal_.empty() ||
             !written_.empty() || (waiting_.empty() && !busy_);
    });
  }
  lock.unlock();
  thread_.stop(false);
}

// Reads order_, which the writing thread fills, without the lock: it is for use after end_of_run()
// has stopped the thread. The cells keep their places from block to block, so one count holds for
// every file.
std::optional<std::string> cog_output::mended_note() const {
  if (order_.outside == 0) return std::nullopt;
  return "rangeasc: " + cells_left_out(order_.outside, cells_) +
         " lie outside the header's grid of " + std::to_string(grid_.columns) + " columns by " +
         std::to_string(grid_.rows) + " rows (ncols, nrows) and are not in the GeoTIFFs\n";
}

namespace {

// The bytes of the first block's GeoTIFF as the run writes it: the same
// grid, overviews, tiles and encoder; none when the model output file does
// not hold the block whole.
std::optional<std::uint64_t> first_file_bytes(const run_settings& settings, const cell_table& table,
                                              const raster_order& order) {
  const std::optional<std::vector<float>> values = first_block_values(settings, table);
  const grid_window& grid = table.header_grid;
  // The sizes are tested before their product is turned into an unsigned length for the buffer.
  if (!values || grid.columns <= 0 || grid.rows <= 0) return std::nullopt;
  std::vector<float> placed(static_cast<std::size_t>(grid.columns * grid.rows), textio::no_data);
  place_cells(order, *values, grid, placed);
  geotiff::image_description description = describe(settings, table);
  block_position first;
  // The walk is used only for its first position: the callback keeps it and returns false, which
  // ends the walk, so one year and one layer are enough.
  each_block_position(settings.start_year, settings.start_year, 1,
                      [&first](const block_position& at) {
                        first = at;
                        return false;
                      });
  description.metadata = metadata_of(settings, first);
  encode::chunk_deflater deflater;
  geotiff::cog_bytes bytes;
  geotiff::write_cog(
      description, placed, deflated_tiles(deflater), [] { return true; }, bytes);
  return bytes.head.size() + bytes.tiles.size();
}

}  // namespace

// Forecasts the run's GeoTIFFs. For the room check it stops after the size bounds, which need
// neither the model output nor the cells' order; for the report it also compresses the first block
// in memory and looks at every name.
output_forecast forecast_cogs(const run_settings& settings, const cell_table& table,
                              forecast_scope scope) {
  output_forecast forecast;
  forecast.name = "the GeoTIFFs";
  const grid_window& grid = table.header_grid;
  const std::int64_t files = files_of_run(settings);
  geotiff::image_description description = describe(settings, table);
  std::uint64_t per_file = 0;
  std::uint64_t head = 0;
  if (grid.columns > 0 && grid.rows > 0) {
    // Every tile of every level uncompressed, with its leader and trailer.
    for (const geotiff::level_size& level : geotiff::levels_of(grid.columns, grid.rows)) {
      // Rounded up, as a partly covered tile is stored whole: a level one column wider than a tile
      // needs two tiles across. Each tile counts four bytes per value and 8 for its leader and
      // trailer.
      const auto tiles = static_cast<std::uint64_t>(
          ((level.columns + geotiff::tile_side - 1) / geotiff::tile_side) *
          ((level.rows + geotiff::tile_side - 1) / geotiff::tile_side));
      per_file += tiles * (std::uint64_t{geotiff::tile_side} * geotiff::tile_side * 4 + 8);
    }
    // The last block stands for all of them here, as month 12 and the highest layer have the most
    // digits.
    description.metadata = metadata_of(settings, {settings.end_year, 12, settings.layers, "12"});
    head = geotiff::head_bytes(description, true);
  }
  forecast.bytes = static_cast<std::uint64_t>(files) * (per_file + head);
  // Only the heads are certain beforehand, because the size of the compressed tiles depends on the
  // values. An empty grid leaves both bounds at 0.
  forecast.least_bytes = static_cast<std::uint64_t>(files) * head;
  forecast.writes_in = settings.out_path_root;
  // The cells, the refusals at each file and what is left out are for the
  // check's report; the run meets them itself.
  if (scope == forecast_scope::room) return forecast;
  const raster_order order = order_cells(table.r_cells, table.header_grid);
  forecast.cell_lines.push_back(
      "GeoTIFFs: the header's grid, " + std::to_string(grid.rows) + " rows of " +
      std::to_string(grid.columns) + " values; " + std::to_string(order.outside) +
      (order.outside == 1 ? " cell lies" : " cells lie") + " outside it and would not be in them.");
  if (const std::string warning = cog_placement_warning(settings); !warning.empty()) {
    forecast.cell_lines.push_back(
        "The coordinate system of --prj has no EPSG code and is no projection the GeoTIFF keys "
        "describe: the GeoTIFFs would hold its text only, and GIS may not place them.");
  }
  forecast.files = "Cloud-Optimized GeoTIFFs the run would write: " + std::to_string(files) +
                   ", at most " + std::to_string(forecast.bytes) +
                   " bytes of values before compression";
  if (const auto first = first_file_bytes(settings, table, order)) {
    // Scales one measured file to the run: a first file of 1,000,000 bytes and 24 files give
    // 24,000,000. It is an estimate because other blocks may compress better or worse.
    forecast.estimated_bytes = *first * static_cast<std::uint64_t>(files);
    forecast.files +=
        ", about " + std::to_string(*forecast.estimated_bytes) +
        " bytes once compressed (the first block's GeoTIFF written as the run will, " +
        std::to_string(*first) + " bytes, for each of " + std::to_string(files) + " files)";
  }
  forecast.files += "; ";
  // The refusals the run meets at each file, in its order.
  if (grid.columns <= 0 || grid.rows <= 0) {
    forecast.refusal = "no GeoTIFF can be written: " + empty_grid_refusal(grid);
  }
  // One refusal is reported, the first the run would meet. An empty grid stops the run before any
  // name is checked, so the names are looked at only without it.
  if (forecast.refusal.empty()) {
    each_cog_name(settings, [&](const std::string& path) {
      std::string refusal;
      // Passes no list of written files, since a forecast has written none. The walk ends at the
      // first name refused or held by another run.
      if (check_name_to_replace(path, run_inputs(settings), nullptr, refusal) !=
          grid_file::opening::opened) {
        forecast.refusal = "the GeoTIFF " + path + ": " + refusal;
      } else if (platform::temporary_held_by_another_run(path, false)) {
        forecast.refusal = "the GeoTIFF " + path + " is being written by another run";
      }
      return forecast.refusal.empty();
    });
  }
  if (order.outside > 0) {
    forecast.mended = cells_left_out(order.outside, table.r_cells.size()) +
                      " would not be in the GeoTIFFs (outside the header's grid)";
  }
  return forecast;
}

namespace {

// Only marks the output as chosen; the driver's chosen function reads the mark back.
std::string set_cog(run_settings& state, std::string_view) {
  state.outputs.of<cog_settings>().chosen = true;
  return {};
}

constexpr option_definition cog_options[] = {
    {"--cog", nullptr,
     "also write a Cloud-Optimized GeoTIFF per grid,\n<root>_<YYYY>_<MM>_<L>.tif, of the header's "
     "grid",
     nullptr, set_cog},
};

std::string no_lines(const run_settings&) { return {}; }

}  // namespace

constinit const output_driver cog_driver = {
    .options = cog_options,
    .chosen =
        [](const run_settings& settings) { return settings.outputs.of<cog_settings>().chosen; },
    .option_refusals = no_option_refusals,
    .option_warnings = no_lines,
    .argument_refusals =
        [](const run_settings& settings) { return unusable_root(settings, ".tif"); },
    .make = [](const run_settings& settings, const cell_table& table, run_record& record, bool,
               const std::shared_ptr<start_up_work>&) -> std::unique_ptr<output> {
      // The spare core and the start-up work offered to make are not used: this output starts its
      // own thread and orders the cells there.
      return std::make_unique<cog_output>(settings, table, record);
    },
    .forecast = forecast_cogs,
    .each_file_name =
        [](const run_settings& settings, const std::function<bool(const std::string&)>& each) {
          bool whole = true;
          // The assignment keeps the answer and also passes it on, so a false ends the walk and is
          // still in whole when it is returned.
          each_cog_name(settings, [&](const std::string& name) { return whole = each(name); });
          return whole;
        },
    // As the grids': another output's FILE named like one is told so.
    .files_are = "one of the run's grid files",
    // Not counted on the progress line: their bytes are known only once compressed.
    .bytes_per_block = [](const run_settings&, const cell_table&) -> std::uint64_t { return 0; },
    .counted_as = "GeoTIFFs",
    .keeps_thread = true,
    .describes_the_data = true,
    .interrupted_before =
        [](const run_settings& settings, const block_position& at) {
          return "before " + run_end::shown_path(cog_file_name(settings, at)) +
                 "; the grid files before it are complete";
        },
    .written = "every GeoTIFF",
    .written_alone = false,
    .promise = "they would hold every cell",
};
