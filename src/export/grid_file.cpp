#include "export/grid_file.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/run_end.h"
#include "base/run_settings.h"
#include "export/output.h"

namespace {
// A row of 4320 values is 82 KB: a block holds two dozen of them. One huge
// page: the block is faulted in at once, not 4 KiB at a time.
constexpr std::size_t grid_block_size = 2 * 1024 * 1024;
}  // namespace

grid_file::grid_file() : grid_file(platform::large_buffer(grid_block_size)) {}

grid_file::grid_file(platform::large_buffer block)
    : text_target(static_cast<char*>(block.data()), grid_block_size, textio::hand_on::whole_blocks),
      block_(std::move(block)) {}

grid_file::~grid_file() { abandon(); }

void grid_file::abandon() {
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

namespace {

// The refusal of a file that is the run's own standard output or error
// stream, if identity is one of theirs.
std::optional<std::pair<grid_file::opening, const char*>> console_file(
    const std::optional<platform::file_identity>& identity) {
  static constexpr struct {
    platform::standard_stream stream;
    grid_file::opening refusal;
    const char* reason;
  } streams[] = {
      {platform::standard_stream::output, grid_file::opening::standard_output,
       "the file is the run's standard output"},
      {platform::standard_stream::error, grid_file::opening::error_stream,
       "the file is the run's error stream"},
  };
  if (!identity) return std::nullopt;
  for (const auto& stream : streams) {
    if (platform::identify_standard_stream(stream.stream) == identity) {
      return std::pair{stream.refusal, stream.reason};
    }
  }
  return std::nullopt;
}

std::vector<platform::file_identity> identities_of(const std::vector<std::string>& inputs) {
  std::vector<platform::file_identity> identities;
  for (const std::string& input : inputs) {
    if (const auto identity = platform::identify_file(input)) identities.push_back(*identity);
  }
  return identities;
}

// The refusal of a file, by its identity, that is an input, the console's
// or one the run wrote under another name; opened when none applies.
grid_file::opening check_identity(const platform::file_identity& identity,
                                  const std::vector<platform::file_identity>& inputs,
                                  const written_files* written, std::string& refusal) {
  using opening = grid_file::opening;
  for (const platform::file_identity& input : inputs) {
    if (input == identity) {
      refusal = "the file is one of the run's input files";
      return opening::an_input_file;
    }
  }
  if (const auto console = console_file(identity)) {
    refusal = console->second;
    return console->first;
  }
  if (written == nullptr) return opening::opened;
  // An earlier file that is gone may have left its identity to this one: only
  // a file still reached by its earlier name is the same.
  const auto earlier = written->find(identity);
  if (earlier != written->end() && platform::identify_file(earlier->second) == identity) {
    refusal =
        "the file is one the run has already written, as " + run_end::shown_path(earlier->second);
    return opening::written_before;
  }
  return opening::opened;
}

}  // namespace

grid_file::opening check_name_to_replace(const std::string& name,
                                         const std::vector<std::string>& inputs,
                                         const written_files* written, std::string& refusal) {
  std::string error;
  switch (platform::kind_of_name(name, error)) {
    case platform::name_kind::none:
      return grid_file::opening::opened;
    case platform::name_kind::symbolic_link:
      refusal = "the file is a symbolic link (name the file it leads to)";
      return grid_file::opening::symbolic_link;
    case platform::name_kind::directory:
    case platform::name_kind::other:
      refusal = platform::not_a_regular_file;
      return grid_file::opening::refused;
    case platform::name_kind::regular_file:
      break;
  }
  const auto identity = platform::identify_file(name);
  if (!identity) return grid_file::opening::opened;
  return check_identity(*identity, identities_of(inputs), written, refusal);
}

namespace {

// Opens name for writing through file, refused when it is an input, a console
// file or a file the run has already written; refusal says why not, in words.
grid_file::opening open_output_file(platform::output_file& file, const std::string& name,
                                    const std::vector<std::string>& inputs, written_files* written,
                                    std::string& refusal) {
  using opening = grid_file::opening;
  // Inputs that exist now, before the open can create anything.
  const std::vector<platform::file_identity> input_identities = identities_of(inputs);
  if (!file.open(name)) {
    refusal = file.error();
    if (refusal != platform::being_written_elsewhere) return opening::refused;
    // On Windows the shell's hold on a console file looks like another run's.
    if (const auto console = console_file(platform::identify_file(name))) {
      refusal = console->second;
      return console->first;
    }
    return opening::written_elsewhere;
  }
  const platform::file_identity identity = file.identity();
  const opening checked = check_identity(identity, input_identities, written, refusal);
  if (checked != opening::opened) {
    file.close();
    return checked;
  }
  if (written != nullptr) written->insert_or_assign(identity, name);
  return opening::opened;
}

}  // namespace

grid_file::opening grid_file::open(std::string name, const std::vector<std::string>& inputs,
                                   written_files* written) {
  name_ = std::move(name);
  written_ = 0;
  failed_ = false;
  ending_ = false;
  return open_output_file(file_, name_, inputs, written, refusal_);
}

void grid_file::claim(std::string name, const std::vector<std::string>& inputs,
                      written_files* written) {
  name_ = std::move(name);
  written_ = 0;
  failed_ = false;
  ending_ = false;
  claim_output_file(file_, name_, inputs, written);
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

namespace {

// The console's line for a refusal of our own; none for the host's.
const char* refusal_line(grid_file::opening refused) {
  switch (refused) {
    case grid_file::opening::written_elsewhere:
      return "The file is being written by another run.";
    case grid_file::opening::an_input_file:
      return "The file is one of the run's input files.";
    case grid_file::opening::written_before:
      return "The file is one the run has already written.";
    case grid_file::opening::standard_output:
      return "The file is the run's standard output.";
    case grid_file::opening::error_stream:
      return "The file is the run's error stream.";
    case grid_file::opening::symbolic_link:
      return "The file is a symbolic link.";
    default:
      return nullptr;
  }
}

// "the file is X" as the console's line: "The file is X."
std::string sentence(const std::string& reason) {
  std::string line = reason + ".";
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 32);
  return line;
}

}  // namespace

namespace {

// The line that tells a user to make the folder a file goes in, when that
// folder is missing; empty otherwise.
std::string missing_folder_hint(const std::string& name) {
  const std::size_t end = name.find_last_of("/\\");
  if (end == std::string::npos || end == 0) return {};
  const std::string folder = name.substr(0, end);
  std::string error;
  if (platform::kind_of_name(folder, error) != platform::name_kind::none || !error.empty()) {
    return {};
  }
  return "rangeasc: the folder " + run_end::shown_path(folder) +
         " does not exist; create it first, then run again\n";
}

}  // namespace

void stop_cannot_create(const std::string& name, grid_file::opening why,
                        const std::string& reason) {
  std::vector<textio::line> lines = {
      {"An output file cannot be created.  Stopping while attempting to create:", name}};
  if (const char* line = refusal_line(why)) lines.push_back({line});
  if (why == grid_file::opening::another_output) lines.push_back({sentence(reason)});
  run_end::stop(run_end::exit_stopped, std::move(lines),
                run_end::cannot("create", name, reason) + missing_folder_hint(name));
}

void claim_output_file(platform::output_file& file, const std::string& name,
                       const std::vector<std::string>& inputs, written_files* written) {
  std::string refusal;
  const grid_file::opening opened = open_output_file(file, name, inputs, written, refusal);
  if (opened != grid_file::opening::opened) stop_cannot_create(name, opened, refusal);
}

void begin_temporary(platform::temporary_file& temporary, const std::string& name) {
  if (!temporary.create(name)) {
    stop_cannot_create(name, grid_file::opening::refused, temporary.error());
  }
  // Made first, then looked for: of two runs that start at once, at least
  // one finds the other's.
  if (platform::temporary_held_by_another_run(name, true, &temporary)) {
    stop_cannot_create(name, grid_file::opening::written_elsewhere,
                       platform::being_written_elsewhere);
  }
}

void put_in_place(platform::temporary_file& temporary, const std::string& name,
                  const std::vector<std::string>& inputs, written_files& written) {
  // What name reaches now, after the grids: still nothing the run must keep.
  std::string refusal;
  if (check_name_to_replace(name, inputs, &written, refusal) != grid_file::opening::opened) {
    run_end::fail(name, refusal);
  }
  if (!temporary.rename_onto_target()) {
    run_end::fail(name, "cannot take the name of " + run_end::shown_path(temporary.path()) + ": " +
                            temporary.error());
  }
  if (const auto identity = platform::identify_file(name)) {
    written.insert_or_assign(*identity, name);
  }
}

grid_file::opening check_name_to_take(const run_settings& settings, const output_driver& self,
                                      const std::string& path, const written_files* written,
                                      std::string& refusal) {
  const grid_file::opening checked =
      check_name_to_replace(path, run_inputs(settings), written, refusal);
  if (checked != grid_file::opening::opened) return checked;
  if (const char* files = written_by_another_output(settings, self, path)) {
    refusal = std::string("the file is ") + files;
    return grid_file::opening::another_output;
  }
  return grid_file::opening::opened;
}
