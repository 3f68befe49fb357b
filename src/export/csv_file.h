// A CSV file of the run (the summary, the series): claimed before the first
// block with the checks of the cube's file, written under a temporary name
// of the run's own beside its FILE, and put in FILE's place only once every
// block has been read; any other end leaves an older FILE as it was and no
// temporary file behind. Numbers are written in the fewest digits that read
// back as the same value.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_record.h"
#include "base/run_settings.h"
#include "platform/platform.h"

struct output_driver;

// The shortest text that reads back as the same number.
template <typename Number>
void append_shortest(std::string& line, Number value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  line.append(text, end);
}

class csv_file {
 public:
  csv_file(std::string path, const run_settings& settings, run_record& record);
  ~csv_file();
  csv_file(const csv_file&) = delete;
  csv_file& operator=(const csv_file&) = delete;

  // Checks FILE (a regular file or nothing, not a symbolic link, not an
  // input or a file of another of the run's outputs, not being written by
  // another run) and begins the temporary with the heading; stops the run,
  // status 1, when it cannot.
  void begin(const run_settings& settings, const output_driver& self, std::string_view heading);
  // A failed write ends the run.
  void write(std::string_view text);
  // Puts the complete file in FILE's place. A failure ends the run.
  void put_in_place();

 private:
  std::string path_;
  std::vector<std::string> inputs_;
  run_record& record_;
  platform::temporary_file temporary_;
  bool finished_ = false;
};

// The refusal the run would meet when it claims path for self, for --check:
// "<what> <path>: <why>"; empty when none.
std::string csv_file_refusal(const run_settings& settings, const output_driver& self,
                             const std::string& path, const std::string& what);
