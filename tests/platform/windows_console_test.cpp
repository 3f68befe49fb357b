// The console's output code page, which a run sets to UTF-8 and gives back
// however it ends: the console outlives the run. Only the Windows test
// executable holds this.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "platform/platform.h"

namespace {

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

}  // namespace
