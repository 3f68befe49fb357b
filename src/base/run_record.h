// The small record of a run in progress: what it has written and what it
// has counted. Everything else a run knows is fixed before the first block:
// the settings (base/run_settings.h) and the cell table (cells/cell_table.h).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_identity.h"

// The files a run has written, by identity, each with the name it was
// written under: a later output whose name reaches one of them (a hard or
// symbolic link between two of the run's names) is refused instead of
// overwriting it.
using written_files =
    std::unordered_map<platform::file_identity, std::string, platform::file_identity_hash>;

struct run_record {
  // Blocks read whose stored year or month is not the one asked for.
  std::int64_t blocks_out_of_sync = 0;
  written_files files_written;  // grids, .prj files and the cube
  // The error-stream lines of outputs written in full that do not show every
  // cell as the header's grid would; each makes the status 3.
  std::vector<std::string> mended_notes;
};
