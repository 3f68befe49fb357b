#include "export/grid_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "textio/real_item.h"
#include "textio/text_record.h"

namespace {

// Keeps every block handed on as one piece, so that the writes a file would
// receive can be compared, not only their bytes; the fail_at-th block (from
// 1) is refused, as a full disk would refuse it.
class block_recorder final : public textio::text_target {
 public:
  explicit block_recorder(int fail_at = 0)
      : text_target(256, textio::hand_on::whole_blocks), fail_at_(fail_at) {}
  std::vector<std::string> blocks;

 protected:
  void drain(const char* data, std::size_t size) override {
    if (static_cast<int>(blocks.size()) + 1 == fail_at_) throw std::runtime_error("refused");
    blocks.emplace_back(data, size);
  }

 private:
  int fail_at_;
};

// An output whose only work on a block is its pieces.
class pieces_only : public output {
 public:
  void before_read(const block_position&) override {}
  void put_block(const block_position&, std::span<const float>) override {}
  void end_of_run() override {}
  std::optional<std::string> mended_note() const override { return std::nullopt; }
};

// Work for the run's thread while it waits for the second: `pieces` pieces
// that do nothing but count.
class counted_pieces final : public pieces_only {
 public:
  explicit counted_pieces(int pieces) : pieces_(pieces) {}
  int done = 0;
  bool next_piece() noexcept override {
    if (done == pieces_) return false;
    ++done;
    return true;
  }

 private:
  int pieces_;
};

struct rows_case {
  const char* name;
  grid_window window;
  int cells;  // at random positions, in random order, some twice
};

// Three grids of the same cells through one grid_rows, each after a line
// pending in the target, as a header is; every block handed on recorded.
// With pieces, each grid goes through start and finish with that many
// pieces to do meanwhile.
std::vector<std::string> write_grids(const rows_case& c, bool second_thread, int fail_at = 0,
                                     int pieces = 0, grid_rows::chunking chunks = {}) {
  std::mt19937 random(7);
  std::vector<cell_entry> table;
  for (int k = 0; k < c.cells; ++k) {
    // Stored one off the window's numbering; a few land outside it.
    const auto x =
        c.window.first_x + 1 + static_cast<std::int64_t>(random() % (c.window.columns + 1));
    const auto y = c.window.first_y + 1 + static_cast<std::int64_t>(random() % (c.window.rows + 1));
    table.push_back(
        cell_entry{0, 0, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0});
  }
  const raster_order order = order_cells(table, c.window);
  grid_rows rows(order, second_thread, chunks);
  EXPECT_EQ(rows.threaded(), second_thread);
  block_recorder file(fail_at);
  std::vector<float> values(table.size());
  for (int grid = 0; grid < 3; ++grid) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      values[k] = k % 5 == 0 ? -9999.0f : static_cast<float>(grid * 1000 + k) / 8.0f;
    }
    textio::begin_record(file);
    textio::put_text(file, "grid");
    textio::put_integer(file, grid);
    textio::end_record(file);
    std::vector<std::unique_ptr<output>> others;
    others.push_back(std::make_unique<counted_pieces>(pieces));
    block_pieces meanwhile(others);
    try {
      if (pieces == 0) {
        rows.write(c.window, values, file, "grid");
      } else {
        rows.start(c.window, values, file);
        rows.finish(c.window, values, file, "grid", &meanwhile);
      }
    } catch (const std::runtime_error&) {
      file.discard();
      file.blocks.push_back("<refused>");
    }
  }
  return file.blocks;
}

// A data line the plain way: each position's field, a blank, the item and
// two blanks, then CR LF.
std::string data_line(const std::vector<float>& positions) {
  std::string line;
  for (const float value : positions) {
    char item[textio::real_item_width];
    textio::write_real_item(item, value);
    line += ' ' + std::string(item, sizeof item) + "  ";
  }
  return line + "\r\n";
}

// Cells listed right to left along a row and out of row order, as a table
// may list them: each value lands at its own cell's position, on one thread
// and on two.
TEST(GridRowsOrder, CellsListedRightToLeftLandAtTheirPositions) {
  const grid_window window{0, 0, 4, 2};
  const std::vector<cell_entry> table = {
      {1, 0, 4, 1, 0}, {2, 0, 3, 1, 0}, {3, 0, 1, 1, 0}, {4, 0, 2, 2, 0}, {5, 0, 1, 2, 0}};
  const std::vector<float> values = {10.5f, 20.25f, -3.0f, 0.125f, 7.0f};
  const std::string expected =
      data_line({-3.0f, -9999.0f, 20.25f, 10.5f}) + data_line({7.0f, 0.125f, -9999.0f, -9999.0f});
  const raster_order order = order_cells(table, window);
  for (const bool second_thread : {false, true}) {
    SCOPED_TRACE(second_thread ? "two threads" : "one thread");
    grid_rows rows(order, second_thread);
    block_recorder file;
    rows.write(window, values, file, "grid");
    file.flush();
    std::string written;
    for (const std::string& block : file.blocks) written += block;
    EXPECT_EQ(written, expected);
  }
}

class GridRows : public ::testing::TestWithParam<rows_case> {};

// The ways the second thread takes the rows: in chunks as a run does (on
// every window, however few its cells), a row a chunk (so that every slot
// is used many times over), and alone, a block ahead, as it does with rows
// longer than a chunk.
struct chunking_case {
  const char* name;
  grid_rows::chunking chunks;
};
constexpr double any_share = 1e9;
const chunking_case chunkings[] = {
    {"chunks", {.positions_per_cell = any_share}},
    {"a row a chunk", {.bytes = 1, .positions_per_cell = any_share}},
    {"a block ahead", {.longest_row = 0}},
};

TEST_P(GridRows, SecondThreadHandsOnTheSameBlocks) {
  const std::vector<std::string> alone = write_grids(GetParam(), false);
  EXPECT_FALSE(alone.empty());
  for (const chunking_case& chunking : chunkings) {
    EXPECT_EQ(write_grids(GetParam(), true, 0, 0, chunking.chunks), alone) << chunking.name;
  }
}

TEST_P(GridRows, SecondThreadStopsAtAFailedWriteAndGoesOn) {
  for (const int fail_at : {1, 2, 7}) {
    SCOPED_TRACE(fail_at);
    const std::vector<std::string> alone = write_grids(GetParam(), false, fail_at);
    for (const chunking_case& chunking : chunkings) {
      EXPECT_EQ(write_grids(GetParam(), true, fail_at, 0, chunking.chunks), alone) << chunking.name;
    }
  }
}

// The run's thread doing pieces of other work between the blocks it writes,
// as many as the wait allows or more: the same blocks, and the same at a
// failed write.
TEST_P(GridRows, PiecesDoneMeanwhileChangeNoBlock) {
  for (const int fail_at : {0, 1, 2, 7}) {
    SCOPED_TRACE(fail_at);
    const std::vector<std::string> alone = write_grids(GetParam(), false, fail_at);
    for (const int pieces : {1, 100000}) {
      for (const chunking_case& chunking : chunkings) {
        EXPECT_EQ(write_grids(GetParam(), true, fail_at, pieces, chunking.chunks), alone)
            << pieces << " pieces, " << chunking.name;
      }
    }
  }
}

// A file whose every write takes a while, as a slow disk's does, and whose
// first stalls until `awaited` is above zero (for at most two seconds).
class slow_file final : public textio::text_target {
 public:
  explicit slow_file(const std::atomic<int>* awaited = nullptr)
      : text_target(1024, textio::hand_on::whole_blocks), awaited_(awaited) {}
  std::string written;

 protected:
  void drain(const char* data, std::size_t size) override {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (awaited_ != nullptr && awaited_->load() == 0 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    awaited_ = nullptr;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    written.append(data, size);
  }

 private:
  const std::atomic<int>* awaited_;
};

// Pieces that note which thread did each, and any begun while another ran.
class watched_pieces final : public pieces_only {
 public:
  explicit watched_pieces(int pieces) : pieces_(pieces) {}
  int done = 0;
  std::atomic<int> on_other_threads = 0;
  bool overlapped = false;
  bool running() const { return running_.load() != 0; }
  bool next_piece() noexcept override {
    if (running_.fetch_add(1) != 0) overlapped = true;
    const bool more = done < pieces_;
    if (more) {
      ++done;
      if (std::this_thread::get_id() != caller_) {
        ++on_other_threads;
        // Longer than the file's last write: were the rows' end not to wait
        // for the second thread's piece, it would be seen running.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < until) {
        }
      }
    }
    running_.fetch_sub(1);
    return more;
  }

 private:
  int pieces_;
  std::atomic<int> running_ = 0;
  const std::thread::id caller_ = std::this_thread::get_id();
};

// Where both threads format, the second does pieces while the run's thread
// writes: none before finish (the other outputs may not have taken the
// block yet), each piece once, one at a time, none still running when
// finish returns (the rest are the caller's), and the rows as they would be
// alone.
TEST(GridRowsPieces, EitherThreadDoesThemFromFinishOnOneAtATimeAndLeavesNoneRunning) {
  const grid_window window{0, 0, 30, 120};
  std::vector<cell_entry> table;
  for (std::int32_t row = 1; row <= 120; ++row) {
    for (std::int32_t column = 1; column <= 30; ++column) table.push_back({0, 0, column, row, 0});
  }
  std::vector<float> values(table.size());
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k) / 4.0f;
  const raster_order order = order_cells(table, window);
  slow_file alone;
  grid_rows(order, false).write(window, values, alone, "grid");
  alone.flush();
  for (const int pieces : {40, 100000}) {
    SCOPED_TRACE(pieces);
    grid_rows rows(order, true, {.bytes = 1, .positions_per_cell = any_share});
    std::vector<std::unique_ptr<output>> others;
    others.push_back(std::make_unique<watched_pieces>(pieces));
    const auto& watched = static_cast<const watched_pieces&>(*others.front());
    block_pieces meanwhile(others);
    // The run's thread stalls in its first write until the second thread
    // has done a piece: it does them while the run's thread writes.
    slow_file file(&watched.on_other_threads);
    rows.start(window, values, file);
    // Long enough for the second thread to fill every slot it may.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(watched.done, 0);
    rows.finish(window, values, file, "grid", &meanwhile);
    EXPECT_FALSE(watched.running());
    EXPECT_FALSE(watched.overlapped);
    EXPECT_GT(watched.on_other_threads.load(), 0);
    while (meanwhile.next()) {
    }
    EXPECT_EQ(watched.done, pieces);
    file.flush();
    EXPECT_EQ(file.written, alone.written);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, GridRows,
                         ::testing::Values(rows_case{"Sparse", {-20, 5, 60, 30}, 150},
                                           rows_case{"EveryPosition", {0, 0, 12, 9}, 400},
                                           rows_case{"OneRow", {3, 3, 200, 1}, 50},
                                           rows_case{"NoRows", {0, 0, 4, 0}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
