// A grid file as a text record target. Records collect in a large block
// buffer and reach the file in few writes. Every write, the cut, the final
// flush and the close are checked: a failure ends the run naming the file.
// A file abandoned because the run ends keeps the lines written so far.
// While it is open no other run can write it, and it is never one of the
// run's input files, a file the run has already written or the file its
// standard output or error stream goes to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/run_record.h"
#include "platform/platform.h"
#include "textio/text_record.h"

struct output_driver;
struct run_settings;

class grid_file final : public textio::text_target {
 public:
  enum class opening {
    opened,
    refused,            // the host refused, or the name is not a regular file
    written_elsewhere,  // another run holds the file
    an_input_file,      // the name reaches one of inputs (same file, any link)
    written_before,     // the name reaches a file the run has already written
    standard_output,    // the name reaches the file standard output goes to
    error_stream,       // the name reaches the file the error stream goes to
    symbolic_link,      // the name is a symbolic link (a file that takes a name's place)
    another_output,     // the name is a file another of the run's outputs writes
  };
  // Opens name for writing without emptying it and holds it exclusively;
  // once opened, the file joins written when there is one. Refused, nothing
  // has been written to the file.
  opening open(std::string name, const std::vector<std::string>& inputs,
               written_files* written = nullptr);
  // Opens name as open does, or stops the run as claim_output_file does.
  void claim(std::string name, const std::vector<std::string>& inputs, written_files* written);
  // Why open refused, in words: the host's reason or one of ours.
  const std::string& error() const { return refusal_; }
  // Hands the pending lines to the file and cuts the file right after them,
  // so that whatever a longer earlier file held beyond them is gone.
  void cut_after_written();
  // Writes the pending lines and closes the file.
  void finish();

  grid_file();
  ~grid_file() override;

 protected:
  void drain(const char* data, std::size_t size) override;

 private:
  explicit grid_file(platform::large_buffer block);
  void fail();
  void abandon();

  // Where records collect. The file is opened again for every grid while
  // the block stays, mapped and warm, instead of going back to the host and
  // being faulted in afresh for every grid.
  platform::large_buffer block_;
  platform::output_file file_;
  std::string name_;
  std::string refusal_;
  std::uint64_t written_ = 0;  // bytes handed to the file so far
  bool failed_ = false;        // a write or the cut failed: pending bytes are dropped
  bool ending_ = false;        // the run is ending early: writes go unchecked
};

// Stops the run for an output file that cannot be created, status 1: the
// creation-failure line naming it, the console's line for a refusal of our
// own, and on the error stream the path and the reason.
[[noreturn]] void stop_cannot_create(const std::string& name, grid_file::opening why,
                                     const std::string& reason);

// The checks of grid_file::open for a file that takes name's place by a
// rename instead of being opened: what name reaches now must be a regular
// file (or nothing), and neither an input, nor the console's file, nor one
// the run has written. opened when none refuses it.
grid_file::opening check_name_to_replace(const std::string& name,
                                         const std::vector<std::string>& inputs,
                                         const written_files* written, std::string& refusal);

// Why the run cannot put an output it writes under a temporary name (the
// cube, the summary) in path's place: the checks of check_name_to_replace,
// and path must not name a file another of the run's outputs writes. Checked
// before the first grid (the run) or instead of it (--check, written null);
// opened when none applies.
grid_file::opening check_name_to_take(const run_settings& settings, const output_driver& self,
                                      const std::string& path, const written_files* written,
                                      std::string& refusal);

// The one way a run takes an output file it opens (a grid, a .prj): opens
// name through file with every check of grid_file::open, or stops the run
// with stop_cannot_create. The cube is not opened under its name but
// renamed onto it: check_name_to_replace checks the name instead.
void claim_output_file(platform::output_file& file, const std::string& name,
                       const std::vector<std::string>& inputs, written_files* written);

// For an output written under a temporary name and renamed onto name at the
// end (the cube, the summary), once name has passed its checks: creates the
// run's own temporary beside name and makes sure no other run is writing
// one for it; stops the run, status 1, when either fails.
void begin_temporary(platform::temporary_file& temporary, const std::string& name);
// Puts the complete temporary in name's place, after checking what name
// reaches now as check_name_to_replace does, and records it among the files
// the run has written. A failure ends the run.
void put_in_place(platform::temporary_file& temporary, const std::string& name,
                  const std::vector<std::string>& inputs, written_files& written);
