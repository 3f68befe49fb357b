/*
 * Prepares the input files of a run, starts the program on them and reads back the grids it
 * leaves. A test fills a model_directory first and then calls run, run_limited or start, which
 * share one command line built by arguments(). The output directory, root and model file name are
 * kept as state, so a rename or output_to affects later runs and lookups alike.
 * two_cell_year_grids goes through the same class to make its reference grids.
 */
#include "support/model_directory.h"

#include <cstdio>
#include <stdexcept>

#include "support/fixtures.h"

namespace testing_support {

std::string model_output_blocks(int cells, int first_year, int years, int layers,
                                const block_values& values) {
  std::vector<float> records;
  for (int year = first_year; year < first_year + years; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int layer = 1; layer <= layers; ++layer) {
        // A block is three header singles followed by its values, so two cells take 5 singles, or
        // 20 bytes. Layers vary fastest, then months, then years. The header states cells as
        // given, without comparing it with the number of values supplied.
        records.insert(records.end(), {static_cast<float>(cells), static_cast<float>(year),
                                       static_cast<float>(month)});
        const auto block = values(year, month, layer);
        records.insert(records.end(), block.begin(), block.end());
      }
    }
  }
  return float_records(records);
}

std::string two_cell_year() {
  return model_output_blocks(2, 2000, 1, 1, [](int, int month, int) {
    return std::vector<float>{0.25f * month, 12.5f};
  });
}

const std::vector<std::string>& two_cell_year_grids() {
  // Initialised on the first call and kept for the process. If the lambda throws, the static stays
  // uninitialised and the next call runs the program again.
  static const std::vector<std::string> grids = [] {
    model_directory model;
    model.cell_table(worked_example_table);
    model.model_output(two_cell_year());
    const program_result result = model.run(2000, 2000, 1);
    if (result.status != 0 || !result.err.empty()) {
      throw std::runtime_error("the undisturbed run of the two-cell year ended " +
                               std::to_string(result.status) + ": " + result.err);
    }
    std::vector<std::string> complete;
    for (int month = 1; month <= 12; ++month) complete.push_back(model.grid(2000, month));
    if (complete[0] != worked_example_grid) {
      throw std::runtime_error(
          "January's grid of the two-cell year is not the worked example's:\n" + complete[0]);
    }
    return complete;
  }();
  return grids;
}

std::string grid_pieces(int year, int month, int layer) {
  char pieces[48];
  // Year 2000, month 1, layer 1 gives "2000_01_1". Three ints of at most 11 characters, two
  // underscores and the terminator need 36 bytes at most.
  std::snprintf(pieces, sizeof pieces, "%d_%02d_%d", year, month, layer);
  return pieces;
}

// Members are initialised in the order of their declaration, so dir_ must stay declared before
// directory_argument_ and out_, which both read its path.
model_directory::model_directory(naming named)
    : directory_argument_(named == naming::trailing_slash ? dir_.prefix() : dir_.path().string()),
      out_(dir_.path()) {}

void model_directory::cell_table(const std::string& text) { write_file(cell_table_file(), text); }

void model_directory::model_output(const std::string& bytes) {
  write_file(model_output_file(), bytes);
}

void model_directory::name_model_output(const std::string& name) {
  // The old path has to be taken before model_file_ changes, because model_output_file() is built
  // from that member.
  const std::filesystem::path written = model_output_file();
  model_file_ = name;
  if (std::filesystem::exists(written)) std::filesystem::rename(written, model_output_file());
}

// A directory outside the temporary one is not removed when this object goes.
void model_directory::output_to(const std::filesystem::path& directory, const std::string& root) {
  std::filesystem::create_directories(directory);
  out_ = directory;
  root_ = root;
}

std::vector<std::string> model_directory::arguments(int first, int last, int layers,
                                                    const std::vector<std::string>& options) const {
  // The program takes these six by position, so their order is part of its interface; options
  // follow them.
  std::vector<std::string> listed = {directory_argument_,  model_file_,
                                     output_root(),        std::to_string(first),
                                     std::to_string(last), std::to_string(layers)};
  listed.insert(listed.end(), options.begin(), options.end());
  return listed;
}

program_result model_directory::run(int first, int last, int layers,
                                    const std::vector<std::string>& options) const {
  return run_rangeasc_exe(arguments(first, last, layers, options));
}

program_result model_directory::run_limited(int first, int last, int layers,
                                            const child_limits& limits,
                                            const std::vector<std::string>& options) const {
  return run_rangeasc_exe_limited(arguments(first, last, layers, options), limits);
}

running_program model_directory::start(int first, int last, int layers, const child_limits& limits,
                                       const std::vector<std::string>& options) const {
  // Returned as a temporary, so the object is constructed in the caller's place and its
  // descriptors and process are neither copied nor moved.
  return running_program(RANGEASC_EXE, arguments(first, last, layers, options), limits);
}

std::filesystem::path model_directory::grid_path(int year, int month, int layer) const {
  return out_ / (root_ + "_" + grid_pieces(year, month, layer) + ".asc");
}

std::string model_directory::grid(int year, int month, int layer) const {
  // A grid that was not written reads as "<missing>", so a test can compare without checking for
  // the file first.
  return read_file(grid_path(year, month, layer));
}

std::map<std::string, std::string> model_directory::grid_files() const {
  std::map<std::string, std::string> grids;
  for (const auto& entry : std::filesystem::directory_iterator(out_)) {
    // By default the input files lie in this directory too, and the extension keeps them out. The
    // map sorts the names, as directory iteration has no set order.
    if (entry.path().extension() == ".asc" && entry.is_regular_file()) {
      grids[entry.path().filename().string()] = read_file(entry.path());
    }
  }
  return grids;
}

// Until output_to is called, out_ is the model directory itself, so input files written there make
// this false.
bool model_directory::output_empty() const { return std::filesystem::is_empty(out_); }

std::string model_directory::model_output_path() const {
  // The backslash is added whatever the naming: with trailing_slash the text holds "/\" before the
  // file name. It is for comparing with messages, while model_output_file() is the path to open.
  return directory_argument_ + "\\" + model_file_;
}

std::string model_directory::cell_table_path() const {
  return directory_argument_ + "\\Rng_Data.vkd";
}

std::string model_directory::system_grid_path(int year, int month, int layer) const {
  return output_root() + "_" + grid_pieces(year, month, layer) + ".asc";
}

}  // namespace testing_support
