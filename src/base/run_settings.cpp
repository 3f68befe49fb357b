/*
 * Trims setting texts and builds the paths of a run's input files.
 */
#include "base/run_settings.h"

std::string_view trimmed(std::string_view text) {
  // Only spaces count, so a trailing tab stays.
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string model_output_path(const run_settings& settings) {
  // Nothing is put between the parts: in_path must already end in its separator.
  return settings.in_path + settings.file_name;
}

std::vector<std::string> run_inputs(const run_settings& settings) {
  std::vector<std::string> inputs = {settings.in_path + cell_table_file_name,
                                     model_output_path(settings)};
  if (settings.write_prj && !settings.prj_path.empty()) inputs.push_back(settings.prj_path);
  return inputs;
}
