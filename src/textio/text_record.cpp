/*
 * Lays out text, integer and real items as records and collects the bytes in a target's block
 * until they are handed on. Each put function goes through record_writer, which reaches the
 * target's private block and layout state: it reserves room, writes at the returned place, then
 * advances. The layout state decides where separating blanks go, so a record must run from
 * begin_record through the puts to end_record. Bytes leave through drain, when room runs out, at a
 * flush, or at the end of a record if the target asks for that.
 */
#include "textio/text_record.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "textio/grid_row.h"
#include "textio/real_item.h"

namespace textio {

namespace {

// The longest 32-bit value, -2147483648, takes exactly 11 characters.
constexpr std::size_t integer_item_width = 11;
// Room for the lead-in blank and the widest item a put writes in one piece.
constexpr std::size_t largest_piece = row_field_width;

char* write_integer_item(char* out, std::int32_t value) {
  char digits[integer_item_width];
  char* p = digits + integer_item_width;
  // Negating in unsigned arithmetic gives -2147483648 its magnitude 2147483648, which a signed
  // negation could not hold.
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  // The test comes last so that zero still yields one digit.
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
  // The flush has to happen here: once the base destructor runs, this class's drain can no longer
  // be reached.
  ~console_target() override { flush(); }

 protected:
  void drain(const char* data, std::size_t size) override { platform::write_console(data, size); }
};

}  // namespace

class record_writer {
 public:
  explicit record_writer(text_target& target) : target_(target) {}
  char* reserve(std::size_t size) { return target_.reserve(size); }
  void advance(char* to) { target_.pos_ = to; }
  std::size_t capacity() const { return target_.block_size(); }
  void put_bytes(const char* data, std::size_t size) { target_.put_bytes(data, size); }
  text_target::record_layout& record() { return target_.record_; }
  void finish() {
    if (target_.when_ == hand_on::each_record) target_.flush();
  }

 private:
  text_target& target_;
};

// The block is never smaller than largest_piece, so a reserve for one item or row field always
// fits an empty block.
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
  // pos_ goes back before drain runs. If drain throws, the bytes are not pending any more, and if
  // drain calls use_block, the position set there stands.
  const std::size_t size = static_cast<std::size_t>(pos_ - block_);
  pos_ = block_;
  if (size > 0) drain(block_, size);
}

void text_target::use_block(char* block, std::size_t pending) {
  // Taken first, because block_size() is worked out from the block_ that the next line replaces.
  const std::size_t size = block_size();
  block_ = block;
  pos_ = block + pending;
  end_ = block + size;
}

void text_target::take_pending(const char* data, std::size_t size) {
  // Bytes already lying in the current block need only the position moved; others replace what is
  // pending by a copy.
  if (data == block_) {
    pos_ = block_ + size;
  } else {
    discard();
    put_bytes(data, size);
  }
}

// Returns a place for size contiguous bytes without claiming them; pos_ moves only with advance.
// size must not exceed the block size, since a flush can free no more than that.
char* text_target::reserve(std::size_t size) {
  if (static_cast<std::size_t>(end_ - pos_) < size) flush();
  return pos_;
}

void text_target::put_bytes(const char* data, std::size_t size) {
  while (size > 0) {
    // A block filled to its last byte stays pending until another byte arrives, so the flush comes
    // before the copy and not after it.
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
  // Set only once the target exists, so flush_console can tell whether there is one without
  // constructing it.
  console_made = &target;
  return target;
}

void flush_console() {
  if (console_made != nullptr) console_made->flush();
}

void begin_record(text_target& target, lead_in first) {
  record_writer(target).record() = {false, false, first == lead_in::blank};
}

// Text after text is joined, while numbers bring their own blank. Text "A", integer 5, text "B"
// give " A", a blank, the 5 right-aligned in 11 characters, then " B".
void put_text(text_target& target, std::string_view text) {
  record_writer writer(target);
  auto& record = writer.record();
  // Consecutive text items are joined; every other item gets one blank first.
  if (record.has_item ? !record.last_was_text : record.lead_in) {
    char* out = writer.reserve(1);
    *out = ' ';
    writer.advance(out + 1);
  }
  writer.put_bytes(text.data(), text.size());
  record.has_item = true;
  record.last_was_text = true;
}

void put_integer(text_target& target, std::int32_t value) {
  record_writer writer(target);
  char* out = writer.reserve(1 + integer_item_width);
  *out = ' ';
  writer.advance(write_integer_item(out + 1, value));
  writer.record().has_item = true;
  writer.record().last_was_text = false;
}

void put_real(text_target& target, float value) {
  record_writer writer(target);
  char* out = writer.reserve(1 + real_item_width);
  *out = ' ';
  writer.advance(write_real_item(out + 1, value));
  writer.record().has_item = true;
  writer.record().last_was_text = false;
}

namespace {

// A row field is a real item followed by a one-blank text item. Fields go
// out in pieces the block has room for.
template <typename Write>
void put_row_fields(text_target& target, std::size_t count, Write&& write) {
  record_writer writer(target);
  // With room for two and a half fields, five fields go out as pieces of 2, 2 and 1.
  const std::size_t per_piece = std::max<std::size_t>(writer.capacity() / row_field_width, 1);
  // A field ends in a text item, so text put next joins it without a further blank. With no fields
  // the layout state stays as it was.
  if (count > 0) {
    writer.record().has_item = true;
    writer.record().last_was_text = true;
  }
  while (count > 0) {
    const std::size_t piece = std::min(count, per_piece);
    writer.advance(write(writer.reserve(piece * row_field_width), piece));
    count -= piece;
  }
}

}  // namespace

void put_reals_with_blanks(text_target& target, const float* values, std::size_t count) {
  // values is captured by reference so that each piece starts where the one before ended.
  put_row_fields(target, count, [&values](char* out, std::size_t piece) {
    char* const end = write_row_fields(out, values, piece);
    values += piece;
    return end;
  });
}

void put_no_data_fields(text_target& target, std::size_t count) {
  put_row_fields(target, count, write_no_data_fields);
}

void put_formatted_fields(text_target& target, const char* fields, std::size_t count) {
  put_row_fields(target, count, [&fields](char* out, std::size_t piece) {
    const std::size_t bytes = piece * row_field_width;
    std::memcpy(out, fields, bytes);
    fields += bytes;
    return out + bytes;
  });
}

void end_record(text_target& target) {
  record_writer writer(target);
  // put_bytes may split the pair over two blocks, which a reserve would not.
  writer.put_bytes("\r\n", 2);
  writer.finish();
  writer.record() = {};
}

namespace {

// One record of the items, in order, to the target.
void write_line(text_target& target, const line& items) {
  begin_record(target);
  for (const line_item& item : items) {
    if (const auto* text = std::get_if<std::string>(&item)) {
      put_text(target, *text);
    } else if (const auto* integer = std::get_if<std::int32_t>(&item)) {
      put_integer(target, *integer);
    } else {
      put_real(target, std::get<float>(item));
    }
  }
  end_record(target);
}

}  // namespace

void print_line(const line& items) { write_line(console(), items); }

std::string format_fixed_integer(std::int32_t value, int width) {
  const std::string digits = std::to_string(value);
  const auto size = static_cast<std::size_t>(width);
  // In width 5, -42 becomes "  -42"; in width 2 it becomes "**". width must not be negative, as it
  // is converted to an unsigned size.
  if (digits.size() > size) return std::string(size, '*');
  return std::string(size - digits.size(), ' ') + digits;
}

}  // namespace textio
