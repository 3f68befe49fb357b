// The Cloud-Optimized GeoTIFFs of a run (--cog): one file per year, month
// and layer, <root>_<YYYY>_<MM>_<L>.tif, holding the header's whole grid (as
// --full-grid writes it, the same values bit for bit) in singles, -9999 for
// no data, placed by the header's corner and cell size in the coordinate
// system of --prj (geographic WGS 84 without it). Each file is laid out and
// compressed on a thread of the output's own, fed a copy of each block,
// written into a temporary of the run's own beside its name and put in its
// place by the run's thread once complete: a file of that name is either the
// older one or a whole new one, and no temporary is left at any end but
// after SIGKILL (the next run on that name removes that one).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cells/raster_order.h"
#include "export/output.h"
#include "export/output_thread.h"
#include "platform/platform.h"

// <root>_<YYYY>_<MM>_<L>.tif, named as the grid of the same block.
std::string cog_file_name(const run_settings& settings, const block_position& at);

// The error-stream line of a coordinate system that the GeoTIFFs can hold
// only as text (no EPSG code, no projection their keys describe): GIS may
// not place them. Empty when the keys place the grid.
std::string cog_placement_warning(const run_settings& settings);

output_forecast forecast_cogs(const run_settings& settings, const cell_table& table,
                              forecast_scope scope);

// The GeoTIFFs' driver record: --cog and the rest the run asks of them.
// The GeoTIFFs' own settings: whether --cog asks for them.
struct cog_settings {
  bool chosen = false;
};

extern const output_driver cog_driver;

namespace geotiff {
struct image_description;
struct cog_bytes;
}  // namespace geotiff
namespace encode {
class chunk_deflater;
}

class cog_output final : public output {
 public:
  // Refuses a header grid without rows or columns; writes the placement
  // warning, if any, to the error stream; starts the thread, which orders
  // the cells.
  cog_output(const run_settings& settings, const cell_table& table, run_record& record);
  ~cog_output() override;
  cog_output(const cog_output&) = delete;
  cog_output& operator=(const cog_output&) = delete;

  void before_read(const block_position&) override {}
  // Puts the files the thread has finished in their place, claims the
  // block's name (checked as every output's file, stopping the run when
  // refused), begins its temporary and hands the thread a copy of the
  // block.
  void put_block(const block_position& at, std::span<const float> values) override;
  // Waits for the last file and puts it in its place. A failure ends the run.
  void end_of_run() override;
  // Cells outside the header's grid, which the files leave out.
  std::optional<std::string> mended_note() const override;
  std::uint64_t bytes_written() const override { return bytes_written_.load(); }

 private:
  struct job {
    block_position at;
    std::string path;
    std::unique_ptr<platform::temporary_file> temporary;
    std::vector<float> values;
  };
  void write_files(const cell_table& table);  // the thread's
  // The grid, encoder and bytes are the thread's, kept from file to file.
  bool write_file(job& next, std::vector<float>& grid, encode::chunk_deflater& deflater,
                  geotiff::cog_bytes& bytes);
  void put_finished_in_place(std::unique_lock<std::mutex>& lock);
  void end_if_failed(std::unique_lock<std::mutex>& lock);
  // Waits until ready() holds; an interrupt first ends the run inside the
  // file the thread stands at.
  void wait_unless_interrupted(std::unique_lock<std::mutex>& lock,
                               const std::function<bool()>& ready);

  const run_settings& settings_;
  grid_window grid_;  // the header's grid
  std::size_t cells_;
  std::vector<std::string> inputs_;
  std::atomic<std::uint64_t> bytes_written_{0};  // by the GeoTIFFs' thread
  run_record& record_;
  std::unique_ptr<geotiff::image_description> description_;
  raster_order order_;  // the thread's, read by mended_note once it has ended

  // Between the run's thread and the output's, under thread_'s mutex.
  std::deque<job> waiting_;  // oldest first
  std::deque<job> written_;  // complete, to be put in place, oldest first
  bool busy_ = false;        // the thread is writing a file
  std::string writing_;      // the file it writes
  std::string refusal_;      // a write the host refused, and its file
  std::string refused_path_;
  std::string interrupted_path_;  // the file the thread stopped inside for an interrupt
  output_thread thread_;          // last: it ends before the rest goes
};
