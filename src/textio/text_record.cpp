#include "textio/text_record.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "textio/grid_row.h"
#include "textio/real_item.h"

namespace textio {

namespace {

constexpr std::size_t integer_item_width = 11;
// Room for the lead-in blank and the widest item a put writes in one piece.
constexpr std::size_t largest_piece = row_field_width;

// The one record in progress: its target and the two facts of its layout.
struct record_state {
  text_target* target = nullptr;
  bool has_item = false;
  bool last_was_text = false;
  bool lead_in = true;  // the first item gets its blank
};
record_state current;

char* write_integer_item(char* out, std::int32_t value) {
  char digits[integer_item_width];
  char* p = digits + integer_item_width;
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  const std::size_t length = static_cast<std::size_t>(digits + integer_item_width - p);
  std::memset(out, ' ', integer_item_width - length);
  std::memcpy(out + integer_item_width - length, p, length);
  return out + integer_item_width;
}

// Every console line goes out as soon as it ends, whatever standard output
// is: a run cut short by a signal or a failure keeps its whole log, and a
// progress line per grid costs nothing worth saving.
class console_target final : public text_target {
 public:
  console_target() : text_target(64 * 1024, hand_on::each_record) {}
  ~console_target() override { flush(); }

 protected:
  void drain(const char* data, std::size_t size) override { platform::write_console(data, size); }
};

}  // namespace

class record_writer {
 public:
  static char* reserve(std::size_t size) { return current.target->reserve(size); }
  static void advance(char* to) { current.target->pos_ = to; }
  static std::size_t capacity() { return current.target->block_size(); }
  static void put_bytes(const char* data, std::size_t size) {
    current.target->put_bytes(data, size);
  }
  static void finish() {
    if (current.target->when_ == hand_on::each_record) current.target->flush();
  }
};

text_target::text_target(std::size_t block_size, hand_on when)
    : buffer_(new char[std::max(block_size, largest_piece)]),
      block_(buffer_.get()),
      pos_(block_),
      end_(block_ + std::max(block_size, largest_piece)),
      when_(when) {}

text_target::text_target(char* block, std::size_t block_size, hand_on when)
    : block_(block), pos_(block), end_(block + block_size), when_(when) {}

text_target::~text_target() = default;

void text_target::flush() {
  const std::size_t size = static_cast<std::size_t>(pos_ - block_);
  pos_ = block_;
  if (size > 0) drain(block_, size);
}

char* text_target::reserve(std::size_t size) {
  if (static_cast<std::size_t>(end_ - pos_) < size) flush();
  return pos_;
}

void text_target::put_bytes(const char* data, std::size_t size) {
  while (size > 0) {
    if (pos_ == end_) flush();
    const std::size_t room = std::min(size, static_cast<std::size_t>(end_ - pos_));
    std::memcpy(pos_, data, room);
    pos_ += room;
    data += room;
    size -= room;
  }
}

namespace {
text_target* console_made = nullptr;
}  // namespace

text_target& console() {
  static console_target target;
  console_made = &target;
  return target;
}

void flush_console() {
  if (console_made != nullptr) console_made->flush();
}

void begin_record(text_target& target, lead_in first) {
  current = record_state{&target, false, false, first == lead_in::blank};
}

void put_text(std::string_view text) {
  // Consecutive text items are joined; every other item gets one blank first.
  if (current.has_item ? !current.last_was_text : current.lead_in) {
    char* out = record_writer::reserve(1);
    *out = ' ';
    record_writer::advance(out + 1);
  }
  record_writer::put_bytes(text.data(), text.size());
  current.has_item = true;
  current.last_was_text = true;
}

void put_integer(std::int32_t value) {
  char* out = record_writer::reserve(1 + integer_item_width);
  *out = ' ';
  record_writer::advance(write_integer_item(out + 1, value));
  current.has_item = true;
  current.last_was_text = false;
}

void put_real(float value) {
  char* out = record_writer::reserve(1 + real_item_width);
  *out = ' ';
  record_writer::advance(write_real_item(out + 1, value));
  current.has_item = true;
  current.last_was_text = false;
}

namespace {

// A row field is a real item followed by a one-blank text item. Fields go
// out in pieces the block has room for.
template <typename Write>
void put_row_fields(std::size_t count, Write&& write) {
  const std::size_t per_piece =
      std::max<std::size_t>(record_writer::capacity() / row_field_width, 1);
  if (count > 0) {
    current.has_item = true;
    current.last_was_text = true;
  }
  while (count > 0) {
    const std::size_t piece = std::min(count, per_piece);
    record_writer::advance(write(record_writer::reserve(piece * row_field_width), piece));
    count -= piece;
  }
}

}  // namespace

void put_reals_with_blanks(const float* values, std::size_t count) {
  put_row_fields(count, [&values](char* out, std::size_t piece) {
    char* const end = write_row_fields(out, values, piece);
    values += piece;
    return end;
  });
}

void put_no_data_fields(std::size_t count) { put_row_fields(count, write_no_data_fields); }

void end_record() {
  record_writer::put_bytes("\r\n", 2);
  record_writer::finish();
  current = record_state{};
}

void write_line(text_target& target, const line& items) {
  begin_record(target);
  for (const line_item& item : items) {
    if (const auto* text = std::get_if<std::string>(&item)) {
      put_text(*text);
    } else if (const auto* integer = std::get_if<std::int32_t>(&item)) {
      put_integer(*integer);
    } else {
      put_real(std::get<float>(item));
    }
  }
  end_record();
}

void print_line(const line& items) { write_line(console(), items); }

std::string format_fixed_integer(std::int32_t value, int width) {
  const std::string digits = std::to_string(value);
  const auto size = static_cast<std::size_t>(width);
  if (digits.size() > size) return std::string(size, '*');
  return std::string(size - digits.size(), ' ') + digits;
}

}  // namespace textio
