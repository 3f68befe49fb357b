/*
 * Passes the command line to run_rangeasc and exits with its status, or with end_out_of_memory's
 * when an allocation fails in between.
 */
#include <new>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "platform/platform.h"
#include "run/export_loop.h"

int main(int argc, char** argv) {
  platform::prepare_process();
  int status;
  try {
    const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
    status = run_rangeasc(arguments);
  } catch (const std::bad_alloc&) {
    status = run_end::end_out_of_memory();
  }
  platform::exit_process(status);
}
