// The Windows behaviour that reaches beyond the process: the console's output
// code page, which the run sets to UTF-8 and gives back however it ends, and
// paths of the forms only Windows has: "\\?\C:\..." and "\\server\share\...".
// Only the Windows test executable holds these.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/files.h"

namespace {

using testing_support::read_file;
using testing_support::temp_dir;

// A code page of a console that is not UTF-8, as a user's console has.
constexpr UINT users_code_page = 850;

// How a run ends: through the end of the program with a status, or ended
// by the system after the console handler was told of a logoff.
struct run_end_case {
  int status;
  bool ended_by_the_system;
};

// The run's start and its end, in a process of its own that shares this
// process's console, as a run shares the user's: the console outlives the
// run. The child writes to the console itself, so that the run sees one; it
// ends 97 when the run did not switch the console to UTF-8 (then there would
// be nothing to give back).
void run_in_the_console(const run_end_case& end) {
  EXPECT_EXIT(
      {
        const HANDLE console =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ::SetStdHandle(STD_OUTPUT_HANDLE, console);
        platform::prepare_process();
        if (::GetConsoleOutputCP() != CP_UTF8) std::_Exit(97);
        if (end.ended_by_the_system) {
          platform::console_event(CTRL_LOGOFF_EVENT);
          std::_Exit(end.status);
        }
        platform::exit_process(end.status);
      },
      ::testing::ExitedWithCode(end.status), "");
}

// A run that ends, done (0), stopped (1), failed (2), done from disagreeing
// blocks (3), interrupted (130) or ended by the system, leaves the console at
// the code page it found. Wine gives a console only to a program started
// from a terminal: tests/windows/console runs this test in one and sets
// RANGEASC_CONSOLE_GIVEN, so that a missing console fails there.
TEST(WindowsConsoleDeathTest, CodePageIsGivenBackHoweverTheRunEnds) {
  if (::GetConsoleOutputCP() == 0) ::AllocConsole();
  if (::GetConsoleOutputCP() == 0) {
    if (std::getenv("RANGEASC_CONSOLE_GIVEN") != nullptr) FAIL() << "no console";
    GTEST_SKIP() << "no console (tests/windows/console runs this test in one)";
  }
  const UINT before = ::GetConsoleOutputCP();
  ASSERT_TRUE(::SetConsoleOutputCP(users_code_page));
  ASSERT_EQ(::GetConsoleOutputCP(), users_code_page);
  for (const run_end_case end :
       {run_end_case{0, false}, run_end_case{1, false}, run_end_case{2, false},
        run_end_case{3, false}, run_end_case{130, false}, run_end_case{1, true}}) {
    run_in_the_console(end);
    EXPECT_EQ(::GetConsoleOutputCP(), users_code_page)
        << "after status " << end.status
        << (end.ended_by_the_system ? ", ended by the system" : "");
  }
  ::SetConsoleOutputCP(before);
}

// Writes a file through the output side and reads it back through the input
// side, both by the same path.
void round_trip(const std::string& path) {
  platform::output_file out;
  ASSERT_TRUE(out.open(path)) << path << ": " << out.error();
  ASSERT_TRUE(out.write("0123456789", 10));
  ASSERT_TRUE(out.close());
  platform::input_file in;
  ASSERT_TRUE(in.open(path)) << path << ": " << in.error();
  EXPECT_EQ(in.length(), 10u) << path;
  char bytes[4];
  EXPECT_EQ(in.read_at(6, bytes, 4), 4) << path;
  EXPECT_EQ(std::string(bytes, 4), "6789") << path;
}

// A path given with "\\?\" already is taken as the system takes it: whole,
// with no normalisation and no limit of 260 characters.
TEST(WindowsPaths, ExtendedLengthPathsAreTakenAsGiven) {
  temp_dir dir;
  std::string folder = dir.path().string();
  for (char& c : folder) c = c == '/' ? '\\' : c;
  const std::string long_name = std::string(200, 'g');
  ::CreateDirectoryW((L"\\\\?\\" + (dir.path() / long_name).wstring()).c_str(), nullptr);
  const std::string path = "\\\\?\\" + folder + "\\" + long_name + "\\" + long_name + ".asc";
  ASSERT_GT(path.size(), 400u);
  round_trip(path);
  EXPECT_EQ(read_file(dir.path() / long_name / (long_name + ".asc")), "0123456789");
}

// Under Wine, \\server\share is the folder dosdevices\unc\server\share of
// its prefix; on Windows itself, the administrative share of the drive the
// temporary folder is on. Either way the same file is reached by its local
// name and by the share's.
TEST(WindowsPaths, SharePathsReachTheSameFiles) {
  temp_dir dir;
  std::string share;
  std::filesystem::path local;
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr) {
    std::string unix_folder = std::string(prefix) + "/dosdevices/unc/rangeasc-test/share";
    for (char& c : unix_folder) c = c == '/' ? '\\' : c;
    local = std::filesystem::path("Z:" + unix_folder);
    std::filesystem::create_directories(local);
    share = "\\\\rangeasc-test\\share";
  } else {
    local = dir.path();
    std::string folder = dir.path().string();
    for (char& c : folder) c = c == '/' ? '\\' : c;
    share = "\\\\localhost\\" + folder.substr(0, 1) + "$" + folder.substr(2);
  }
  const std::string name = "grid_" + std::to_string(::GetCurrentProcessId());
  round_trip(share + "\\" + name + "_a.asc");
  EXPECT_EQ(read_file(local / (name + "_a.asc")), "0123456789");
  round_trip("\\\\?\\UNC\\" + share.substr(2) + "\\" + name + "_b.asc");
  EXPECT_EQ(read_file(local / (name + "_b.asc")), "0123456789");
  const auto by_share = platform::identify_file(share + "\\" + name + "_a.asc");
  ASSERT_TRUE(by_share.has_value());
  EXPECT_EQ(platform::identify_file((local / (name + "_a.asc")).string()), by_share);
  std::filesystem::remove(local / (name + "_a.asc"));
  std::filesystem::remove(local / (name + "_b.asc"));
}

}  // namespace
