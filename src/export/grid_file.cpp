#include "export/grid_file.h"

#include "run/run_end.h"

namespace {
// A row of 4320 values is 82 KB: a block holds a dozen of them.
constexpr std::size_t grid_block_size = 1024 * 1024;
}  // namespace

grid_file::grid_file() : text_target(grid_block_size, textio::hand_on::whole_blocks) {}

grid_file::~grid_file() {
  if (!file_.is_open()) return;
  // The run is ending early: what was written so far stays, unchecked.
  if (failed_) {
    discard();
  } else {
    ending_ = true;
    flush();
  }
  file_.close();
}

grid_file::opening grid_file::open(std::string name, const std::vector<std::string>& inputs) {
  name_ = std::move(name);
  written_ = 0;
  failed_ = false;
  ending_ = false;
  // Inputs that exist now, before the open can create anything.
  std::vector<platform::file_identity> input_identities;
  for (const std::string& input : inputs) {
    if (const auto identity = platform::identify_file(input)) input_identities.push_back(*identity);
  }
  if (!file_.open(name_)) {
    refusal_ = file_.error();
    return refusal_ == platform::being_written_elsewhere ? opening::written_elsewhere
                                                         : opening::refused;
  }
  for (const platform::file_identity& input : input_identities) {
    if (input == file_.identity()) {
      file_.close();
      refusal_ = "the file is one of the run's input files";
      return opening::an_input_file;
    }
  }
  return opening::opened;
}

void grid_file::cut_after_written() {
  flush();
  if (!file_.cut(written_)) fail();
}

void grid_file::finish() {
  flush();
  if (!file_.close()) fail();
}

void grid_file::drain(const char* data, std::size_t size) {
  const bool took = file_.write(data, size);
  if (ending_ || failed_) return;
  if (!took) fail();
  written_ += size;
}

void grid_file::fail() {
  failed_ = true;
  run_end::fail(name_, file_.error());
}
