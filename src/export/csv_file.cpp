/*
 * Carries CSV text to its final name by way of a temporary. The calls run begin(), then write() as
 * often as needed, then put_in_place(); begin() itself writes the heading through write().
 * csv_file_refusal() asks the same name check beforehand, without creating a temporary.
 */
#include "export/csv_file.h"

#include <utility>

#include "base/run_end.h"
#include "export/grid_file.h"

csv_file::csv_file(std::string path, const run_settings& settings, run_record& record)
    : path_(std::move(path)), inputs_(run_inputs(settings)), record_(record) {}

csv_file::~csv_file() {
  if (!finished_) temporary_.remove();
}

void csv_file::begin(const run_settings& settings, const output_driver& self,
                     std::string_view heading) {
  std::string refusal;
  const grid_file::opening checked =
      check_name_to_take(settings, self, path_, &record_.files_written, refusal);
  if (checked != grid_file::opening::opened) stop_cannot_create(path_, checked, refusal);
  begin_temporary(temporary_, path_);
  write(heading);
}

void csv_file::write(std::string_view text) {
  if (!temporary_.write(text.data(), text.size())) run_end::fail(path_, temporary_.error());
}

// The leading :: reaches the free function; unqualified, the name would find this member instead.
void csv_file::put_in_place() {
  ::put_in_place(temporary_, path_, inputs_, record_.files_written);
  // Set last: if the call above throws, the destructor still removes the temporary.
  finished_ = true;
}

std::string csv_file_refusal(const run_settings& settings, const output_driver& self,
                             const std::string& path, const std::string& what) {
  // The refusals the run meets before its first block, in its order.
  std::string refusal;
  // Null stands where begin() passes the record's files_written, since no run record exists here.
  if (check_name_to_take(settings, self, path, nullptr, refusal) != grid_file::opening::opened) {
    return what + " " + path + ": " + refusal;
  }
  if (platform::temporary_held_by_another_run(path, false)) {
    return what + " " + path + " is being written by another run";
  }
  return {};
}
