// Text records: every line rangeasc writes, on the console and in grid files.
// A caller names the items of a line (text, 32-bit integers, single reals) in
// order; the writer lays them out by fixed rules and ends the line with CR LF.
// The record being written belongs to its target: two targets can be written
// at once, on different threads.
// Output is collected in a target's block buffer and handed on whole blocks
// at a time, or at the end of each record where a target asks for that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace textio {

// When a target hands its pending bytes on.
enum class hand_on {
  whole_blocks,  // when the block buffer is full, and at flush
  each_record,   // at the end of every record
};

// A place that receives records. Subclasses say where the bytes go.
class text_target {
 public:
  text_target(std::size_t block_size, hand_on when);
  virtual ~text_target();
  text_target(const text_target&) = delete;
  text_target& operator=(const text_target&) = delete;

  // Hands every pending byte to the destination.
  void flush();
  // Forgets pending bytes without handing them on (used after a failure of
  // the destination, so no byte is written twice).
  void discard() { pos_ = block_; }

 protected:
  // Receives pending bytes in order. May throw; the bytes count as handed on.
  virtual void drain(const char* data, std::size_t size) = 0;

  // Collects records in block, block_size bytes that the subclass owns.
  text_target(char* block, std::size_t block_size, hand_on when);

  std::size_t block_size() const { return static_cast<std::size_t>(end_ - block_); }
  // Goes on collecting in another block of the same size, after its first
  // pending bytes; the bytes pending before are forgotten (called from drain).
  void use_block(char* block, std::size_t pending);

 private:
  friend class record_writer;
  friend class block_handoff;
  char* block() const { return block_; }
  std::size_t pending() const { return static_cast<std::size_t>(pos_ - block_); }
  void take_pending(const char* data, std::size_t size);
  char* reserve(std::size_t size);
  void put_bytes(const char* data, std::size_t size);

  // The record in progress: the two facts of its layout.
  struct record_layout {
    bool has_item = false;
    bool last_was_text = false;
    bool lead_in = true;  // the first item gets its blank
  };

  std::unique_ptr<char[]> buffer_;  // the block, unless the subclass gives it
  char* block_;                     // where records collect
  char* pos_;
  char* end_;
  hand_on when_;
  record_layout record_;
};

// The one door to a target's block, for rows formatted on another thread
// into blocks of the same size (export/grid_rows): the block, the bytes
// pending in it (the formatter continues after them) and the block's size;
// hand_on gives the destination bytes as a flush would, and take_pending
// makes size bytes at data pending again (a stop between rows leaves them
// as the target itself would have held them). Every other user of a target
// writes records.
class block_handoff {
 public:
  static char* block(const text_target& target) { return target.block(); }
  static std::size_t pending(const text_target& target) { return target.pending(); }
  static std::size_t capacity(const text_target& target) { return target.block_size(); }
  static void hand_on(text_target& target, const char* data, std::size_t size) {
    target.drain(data, size);
  }
  static void take_pending(text_target& target, const char* data, std::size_t size) {
    target.take_pending(data, size);
  }
  // Appends size bytes formatted elsewhere, handing on full blocks as records would.
  static void append(text_target& target, const char* data, std::size_t size) {
    target.put_bytes(data, size);
  }
};

// Standard output. It passes each record on as soon as it ends. Writes are
// unchecked.
text_target& console();
// Hands on what the console holds, if it has been made; it makes nothing, so
// it is safe when memory has run out.
void flush_console();

// How a record opens: with the one blank every record starts with, or
// without it, which only a first item of text honours (grid header lines for
// readers that want the keyword at the start of the line).
enum class lead_in { blank, none };

void begin_record(text_target& target, lead_in first = lead_in::blank);
void put_text(text_target& target, std::string_view text);
void put_integer(text_target& target, std::int32_t value);
void put_real(text_target& target, float value);
void end_record(text_target& target);

// A line's items kept as values, for a line composed before it is printed
// (the messages an orderly stop carries to the end of the run).
using line_item = std::variant<std::string, std::int32_t, float>;
using line = std::vector<line_item>;

// One record of the items to the console.
void print_line(const line& items);

// Appends one real item followed by a one-blank text item, as many times as
// there are values: exactly the records' layout of a grid row, written faster.
void put_reals_with_blanks(text_target& target, const float* values, std::size_t count);

// count fields of the no-data value, laid out as put_reals_with_blanks lays
// out -9999, copied whole from pre-formatted fields: the runs between the
// cells of a grid row.
void put_no_data_fields(text_target& target, std::size_t count);

// count fields already laid out as put_reals_with_blanks lays them out,
// at fields, copied in the pieces those calls would have taken: rows
// formatted elsewhere reach the target in the same blocks.
void put_formatted_fields(text_target& target, const char* fields, std::size_t count);

// value right-aligned in width characters, or width asterisks when it does
// not fit.
std::string format_fixed_integer(std::int32_t value, int width);

}  // namespace textio
