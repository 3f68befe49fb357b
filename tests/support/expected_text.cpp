/*
 * Builds the text the tests expect from the system, as whole strings to be compared byte for byte,
 * so blanks and line ends matter. Each console line starts with a blank and ends in a carriage
 * return and newline. Integers passed as numbers go through integer_item, which keeps the field
 * width in one place; a value that was read in comes ready formatted from the caller. No function
 * keeps state between calls.
 */
#include "support/expected_text.h"

#include <charconv>

#include "platform/platform.h"

namespace testing_support {

std::string shown_path(const std::string& system_path) { return platform::host_path(system_path); }

// Right-aligned in 11 columns: 2000 comes out as seven blanks and four digits. The smallest 32-bit
// value, -2147483648, has exactly 11 characters, so the subtraction cannot wrap around.
std::string integer_item(std::int32_t value) {
  const std::string digits = std::to_string(value);
  return std::string(11 - digits.size(), ' ') + digits;
}

// The shortest digits that read back as the same float, so 0.1f gives "0.1". to_chars writes no
// terminating zero, which is why the string is ended at result.ptr.
std::string real_text(float value) {
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// Takes positions 1 to 6, as on the command line; others would read outside the array.
std::string argument_message(int position) {
  static const char* const messages[6] = {
      "The first parameter should be the pathway to the Brolvia files.",
      "The second parameter should be the name of the input file to be processed.",
      "The third parameter should be the pathway and root of the files to be created.",
      "The fourth parameter should be the first year to be processed.",
      "The fifth parameter should be the last year to be processed.",
      "The sixth parameter should be number of layers to be processed.",
  };
  return std::string(" ") + messages[position - 1] + "\r\n";
}

std::string argument_messages() {
  std::string text;
  for (int position = 1; position <= 6; ++position) text += argument_message(position);
  return text;
}

std::string progress_line(std::int32_t layer, std::int32_t month, std::int32_t year) {
  return " Exporting layer " + integer_item(layer) + " of month " + integer_item(month) +
         " of year " + integer_item(year) + "\r\n";
}

// The model output's path is converted only when it holds both kinds of slash; otherwise it is
// expected as given. The root is never converted.
std::string summary_lines(const std::string& model_output, const std::string& root,
                          std::int32_t first_year, std::int32_t last_year, std::int32_t layers) {
  // A directory of slashes shows the backslash the system appends as a slash.
  const bool mixed =
      model_output.find('/') != std::string::npos && model_output.find('\\') != std::string::npos;
  return "  \r\n Exporting data from " + (mixed ? shown_path(model_output) : model_output) +
         " to files named like " + root + " starting with year " + integer_item(first_year) +
         " and ending with year " + integer_item(last_year) + " and including " +
         integer_item(layers) + "  layer(s).\r\n";
}

// Takes the read-in value as text, so the caller decides its width and form; only the expected
// count is laid out here.
std::string count_disagreement_lines(std::int32_t expected, const std::string& read_in_item) {
  return " There is disagreement between the number of rangeland cells and what is being read "
         "in. \r\n Something is out of sync. Expected  was " +
         integer_item(expected) + " and read-in was " + read_in_item + "\r\n";
}

std::string year_disagreement_lines(std::int32_t expected, const std::string& read_in_item) {
  return " There is disagreement between the current year and the year read-in. \r\n"
         " Something is out of sync.  Expected is " +
         integer_item(expected) + " and read-in was " + read_in_item + "\r\n";
}

std::string month_disagreement_lines(std::int32_t expected, const std::string& read_in_item) {
  return " There is disagreement between the current month and the month read-in. \r\n"
         " Something is out of sync.  Expected is " +
         integer_item(expected) + " and read-in was " + read_in_item + "\r\n";
}

// The name follows the same rule as in summary_lines: "a/b\c" goes through shown_path, "a/b" and
// "a\b" stay as they are.
std::string unopened_model_output_lines(const std::string& shown_name) {
  // A directory of slashes shows the backslash the system appends as a slash.
  const bool mixed =
      shown_name.find('/') != std::string::npos && shown_name.find('\\') != std::string::npos;
  return " The file to be read from cannot be opened. \r\n"
         " Stopping while attempting to read: " +
         (mixed ? shown_path(shown_name) : shown_name) + "\r\n";
}

// The name follows the colon with no blank between them.
std::string uncreated_grid_line(const std::string& name) {
  return " An output file cannot be created.  Stopping while attempting to create:" + name + "\r\n";
}

}  // namespace testing_support
