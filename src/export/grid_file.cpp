#include "export/grid_file.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/run_end.h"

namespace {
// A row of 4320 values is 82 KB: a block holds a dozen of them.
constexpr std::size_t grid_block_size = 1024 * 1024;

// Blocks outlive the grid files, which come and go once per grid: their
// memory stays mapped and warm instead of going back to the host and being
// faulted in afresh for every grid. The run has one grid file open at a
// time, so one block is made; a second file open at once gets one of its own.
std::vector<std::unique_ptr<char[]>>& spare_blocks() {
  static std::vector<std::unique_ptr<char[]>> blocks;
  return blocks;
}

std::unique_ptr<char[]> take_block() {
  auto& spares = spare_blocks();
  if (spares.empty()) return std::unique_ptr<char[]>(new char[grid_block_size]);
  std::unique_ptr<char[]> block = std::move(spares.back());
  spares.pop_back();
  return block;
}
}  // namespace

grid_file::grid_file() : grid_file(take_block()) {}

grid_file::grid_file(std::unique_ptr<char[]> block)
    : text_target(block.get(), grid_block_size, textio::hand_on::whole_blocks),
      block_(std::move(block)) {
  // Room to give the block back from the destructor without allocating.
  spare_blocks().reserve(spare_blocks().size() + 1);
}

grid_file::~grid_file() {
  if (file_.is_open()) {
    // The run is ending early: what was written so far stays, unchecked.
    if (failed_) {
      discard();
    } else {
      ending_ = true;
      flush();
    }
    file_.close();
  }
  spare_blocks().push_back(std::move(block_));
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
