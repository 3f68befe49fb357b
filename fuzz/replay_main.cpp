// Replays inputs through a fuzz target's checks without libFuzzer: every
// file named, and every file in the directories named, once, in name order.
// make test runs the committed corpus and the regressions this way, so an
// input that once found a fault keeps being tried by every build.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The input being tried, for the report of a target that aborts on it.
char current[4096] = "";

extern "C" void name_the_input(int signal) {
  const char lead[] = "fuzz replay: the target failed on ";
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, lead, sizeof lead - 1);
  ignored = ::write(STDERR_FILENO, current, std::strlen(current));
  ignored = ::write(STDERR_FILENO, "\n", 1);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> inputs;
  for (int k = 1; k < argc; ++k) {
    const std::filesystem::path named = argv[k];
    if (std::filesystem::is_directory(named)) {
      for (const auto& entry : std::filesystem::directory_iterator(named)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else if (std::filesystem::exists(named)) {
      inputs.push_back(named);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  std::signal(SIGABRT, name_the_input);
  std::signal(SIGSEGV, name_the_input);
  for (const auto& input : inputs) {
    std::snprintf(current, sizeof current, "%s", input.c_str());
    std::ifstream file(input, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "fuzz replay: %zu inputs\n", inputs.size());
  return inputs.empty() ? 1 : 0;
}
