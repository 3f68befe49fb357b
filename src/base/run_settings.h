// The run's settings: the six arguments and the options after them, fixed
// once the command line has been read. Every module reads them; only the
// command line fills them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

std::string_view trimmed(std::string_view text);  // without trailing blanks

// The cell table file, in the model directory beside the model output file.
inline constexpr const char* cell_table_file_name = "Rng_Data.vkd";

// What only one output reads, kept under a type that output declares beside
// itself, so that the run's settings name no output: a new output brings
// its settings with it. Copies are deep, like the rest of the settings.
class output_settings {
 public:
  output_settings() = default;
  output_settings(const output_settings& other) { *this = other; }
  output_settings& operator=(const output_settings& other) {
    if (this == &other) return *this;
    entries_.clear();
    for (const entry& held : other.entries_) entries_.push_back({held.kind, held.value->copy()});
    return *this;
  }
  output_settings(output_settings&&) noexcept = default;
  output_settings& operator=(output_settings&&) noexcept = default;

  // The output's settings, made with their defaults on first use: for the
  // option setters.
  template <typename T>
  T& of() {
    if (held_as<T>* found = find<T>()) return found->value;
    entries_.push_back({kind_of<T>(), std::make_unique<held_as<T>>()});
    return static_cast<held_as<T>&>(*entries_.back().value).value;
  }
  // The output's settings, or their defaults where no option set them.
  template <typename T>
  const T& of() const {
    static const T defaults{};
    const held_as<T>* found = const_cast<output_settings*>(this)->find<T>();
    return found != nullptr ? found->value : defaults;
  }

 private:
  struct held {
    virtual ~held() = default;
    virtual std::unique_ptr<held> copy() const = 0;
  };
  template <typename T>
  struct held_as final : held {
    T value{};
    std::unique_ptr<held> copy() const override { return std::make_unique<held_as>(*this); }
  };
  struct entry {
    const void* kind;
    std::unique_ptr<held> value;
  };
  // One address per type, without run-time type information.
  template <typename T>
  static const void* kind_of() {
    static constexpr char tag = 0;
    return &tag;
  }
  template <typename T>
  held_as<T>* find() {
    for (entry& held : entries_) {
      if (held.kind == kind_of<T>()) return static_cast<held_as<T>*>(held.value.get());
    }
    return nullptr;
  }
  std::vector<entry> entries_;
};

struct run_settings {
  std::vector<std::string> arguments;  // the command line after the program name

  // The six arguments, without trailing blanks.
  std::string in_path;  // ends in a backslash once read
  std::string file_name;
  std::string out_path_root;
  std::int32_t start_year = 0;
  std::int32_t end_year = 0;
  std::int32_t layers = 0;

  // Options after the six arguments.
  bool plain_header = false;  // header lines without their lead-in blank
  bool write_prj = false;     // prj_text beside every grid as <grid>.prj
  std::string prj_path;       // the --prj file, an input of the run
  std::string prj_text;
  bool full_grid = false;       // data lines cover the header's grid, not the window
  bool gis = false;             // --plain-header --full-grid, and WGS 84 unless --prj
  bool check_only = false;      // report what a run would do; write nothing
  std::string netcdf_variable;  // its data variable; empty: from the model output file's name
  bool no_grids = false;        // no grid or .prj file: the cube or the GeoTIFFs only
  // What the cube's data variable holds: its CF attributes and a name per layer.
  std::string netcdf_units;
  std::string netcdf_long_name;
  std::string netcdf_standard_name;  // a name of the CF standard-name table
  std::vector<std::string> layer_names;
  // Each output's own: its file, its choices.
  output_settings outputs;
};

// The model output file's path as the run builds it.
std::string model_output_path(const run_settings& settings);
// The run's input files, which no output may be.
std::vector<std::string> run_inputs(const run_settings& settings);
