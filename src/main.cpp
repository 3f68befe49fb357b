#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/command_line.h"

int main(int argc, char** argv) {
  platform::prepare_process();
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  platform::exit_process(run_rangeasc(arguments));
}
