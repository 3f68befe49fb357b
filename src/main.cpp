#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/command_line.h"

int main(int argc, char** argv) {
  platform::prepare_process();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  platform::exit_process(run_rangeasc(arguments));
}
