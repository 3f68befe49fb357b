// Test support: a model directory in a fresh temporary directory, holding a
// cell table and the model output file (out.bin unless renamed), and runs of
// the rangeasc executable on it. Grid files go into the model directory under the root
// "grid" unless a test sends them elsewhere.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/program.h"

namespace testing_support {

// The values of one block, given its year, month and layer.
using block_values = std::function<std::vector<float>(int year, int month, int layer)>;

// Model output blocks for every month and layer of the years from first_year
// on, each with a header that agrees with the loop.
std::string model_output_blocks(int cells, int first_year, int years, int layers,
                                const block_values& values);

// One year (2000), one layer of the worked two-cell grid: twelve blocks of
// 5 records, A = month / 4, B = 12.5. January's grid is the worked example's.
std::string two_cell_year();

// The twelve grids, January to December, of an undisturbed run over
// two_cell_year() and the worked cell table. The run is checked once, where
// it is first needed: it ends 0 with nothing on the error stream, and
// January's grid is the worked example's byte for byte; otherwise this
// throws, failing the test that asked.
const std::vector<std::string>& two_cell_year_grids();

// "<year>_<month>_<layer>" of a grid file's name, the month in two digits.
std::string grid_pieces(int year, int month, int layer);

class model_directory {
 public:
  // How the command line names the model directory.
  enum class naming { trailing_slash, bare };

  explicit model_directory(naming named = naming::trailing_slash);

  void cell_table(const std::string& text);
  void model_output(const std::string& bytes);
  void model_output(int cells, int first_year, int years, int layers, const block_values& values) {
    model_output(model_output_blocks(cells, first_year, years, layers, values));
  }
  // The model output file is called name from here on; a file written
  // under the old name moves there.
  void name_model_output(const std::string& name);
  // Grid files go to directory (made if missing), named after root.
  void output_to(const std::filesystem::path& directory, const std::string& root = "grid");

  // The six arguments of a run over the years and layers, then the options.
  std::vector<std::string> arguments(int first, int last, int layers,
                                     const std::vector<std::string>& options = {}) const;
  program_result run(int first, int last, int layers,
                     const std::vector<std::string>& options = {}) const;
  program_result run_limited(int first, int last, int layers, const child_limits& limits,
                             const std::vector<std::string>& options = {}) const;
  // A run started and left going, to be watched and signalled while it works.
  running_program start(int first, int last, int layers, const child_limits& limits,
                        const std::vector<std::string>& options = {}) const;

  std::filesystem::path grid_path(int year, int month, int layer = 1) const;
  std::string grid(int year, int month, int layer = 1) const;
  // The grid files in the output directory, by name.
  std::map<std::string, std::string> grid_files() const;
  // Nothing at all in the output directory.
  bool output_empty() const;

  // The input files' paths on this machine.
  std::filesystem::path cell_table_file() const { return path() / "Rng_Data.vkd"; }
  std::filesystem::path model_output_file() const { return path() / model_file_; }

  // Paths as the system builds them, as messages and failure reports name them.
  std::string model_output_path() const;
  std::string cell_table_path() const;
  std::string system_grid_path(int year, int month, int layer = 1) const;
  // The third argument, the root of the grid files' names.
  std::string output_root() const { return out_.string() + "/" + root_; }

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  temp_dir dir_;
  std::string directory_argument_;
  std::filesystem::path out_;
  std::string root_ = "grid";
  std::string model_file_ = "out.bin";
};

}  // namespace testing_support
