// The free-form reader: takes 32-bit integers and single reals from a text
// file in groups, one group per read_values, with values parted by blanks,
// commas or line ends. Every read starts on the line after the one where the
// previous read stopped. A value that does not fit its field, or the end of
// the file inside a group, ends the run through run_end::fail.
// Memory stays bounded whatever the bytes: a value is refused as soon as a
// byte shows it cannot be a number of its field's kind, and no value may be
// longer than longest_value (1024) bytes, repeat count included; a longer one
// ends the run as "value longer than 1024 characters".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

class free_form_reader {
 public:
  // One destination of a read: an integer or a real variable. A field the
  // file leaves null (or that a slash cuts off) keeps the value it held.
  struct field {
    field(std::int32_t& value) : integer(&value) {}  // NOLINT: implicit on purpose
    field(float& value) : real(&value) {}            // NOLINT: implicit on purpose
    bool is_integer() const { return integer != nullptr; }
    std::int32_t* integer = nullptr;
    float* real = nullptr;
  };

  static constexpr std::size_t longest_value = 1024;
  // The file is read in blocks of this many bytes.
  static constexpr std::size_t block_size = 256 * 1024;

  free_form_reader();
  ~free_form_reader();
  free_form_reader(const free_form_reader&) = delete;
  free_form_reader& operator=(const free_form_reader&) = delete;

  // Opens path (as the system built it) for reading; prints nothing.
  bool open(std::string_view path);
  // The host's reason when open failed.
  const std::string& error() const { return file_.error(); }
  // The open file's length in bytes.
  std::uint64_t length() const { return file_.length(); }
  // Fills fields in order from the values that follow, or ends the run.
  void read_values(std::span<const field> fields);
  void read_values(std::initializer_list<field> fields) {
    read_values(std::span<const field>(fields.begin(), fields.size()));
  }
  // Reads up to max_groups groups of group_size integers in a row, as that
  // many read_values would, as long as each group is plain: integers parted
  // by blanks and line ends, all of it within the block (every line of a
  // cell table). Stops before the first group that is not, for read_values
  // to take. Returns the number of groups read; values receives group_size
  // integers a group.
  std::size_t read_plain_integer_groups(std::int32_t* values, std::size_t group_size,
                                        std::size_t max_groups);
  void close();

 private:
  enum class token_end {
    value_end,        // a separator, slash or line end follows (not taken)
    end_of_file,      // the file ends right after it
    impossible_byte,  // its last byte can be in no value of the field's kind
    too_long,         // it runs beyond longest_value bytes
  };
  struct token {
    std::string_view text;
    token_end end;
  };

  int peek();
  bool refill();
  void skip_blanks_on_line();
  void skip_blanks_and_line_ends();
  void skip_rest_of_line();
  bool skip_line_end_in_block();
  token take_token(bool integer_field);
  std::size_t read_item(std::span<const field> fields, std::size_t index);
  std::size_t read_value_or_repeat(std::span<const field> fields, std::size_t index,
                                   const token& item);
  bool take_plain_integer(std::int32_t& value);
  bool take_plain_integer_group(std::span<const field> fields);
  void set_field(const field& target, std::string_view text, bool at_end_of_file,
                 std::size_t position);
  std::int32_t integer_value(std::string_view text, bool at_end_of_file, std::size_t position);
  float real_value(std::string_view text, bool at_end_of_file, std::size_t position);
  [[noreturn]] void fail(const std::string& failure) const;
  [[noreturn]] void fail_at(const char* failure, std::size_t position) const;

  platform::input_file file_;
  std::string path_;
  std::unique_ptr<char[]> block_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::uint64_t next_offset_ = 0;  // file offset of the byte after the block
  bool file_ended_ = false;
  bool first_read_ = true;
  std::string spill_;      // a value that runs over the end of a block
  std::string real_text_;  // a real rewritten for the converter
};
