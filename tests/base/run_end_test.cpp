/*
 * Checks how a run's end is carried by exceptions and turned into text. Failures and stops are
 * raised, caught, and compared with the report made from them; the floating-point note is checked
 * directly from flag values.
 */
#include "base/run_end.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(RunEnd, FailureCarriesTheActiveCallsInnermostFirst) {
  run_end::active_call outer("main");
  try {
    // This call is gone by the time the handler runs, since unwinding destroys it. Finding
    // "read_values" in failure.calls shows that the list was taken when fail was called.
    run_end::active_call inner("read_values");
    run_end::fail("D:\\model\\Rng_Data.vkd", "bad integer in field 3 of the read");
    FAIL() << "fail returned";
  } catch (const run_end::unhandled_failure& failure) {
    EXPECT_EQ(failure.file, "D:\\model\\Rng_Data.vkd");
    EXPECT_EQ(failure.calls, (std::vector<std::string>{"read_values", "main"}));
    EXPECT_EQ(run_end::failure_report(failure),
              "rangeasc: " + run_end::shown_path("D:\\model\\Rng_Data.vkd") +
                  ": bad integer in field 3 of the read\n"
                  "Error termination. Active calls, innermost first:\n"
                  "  read_values\n"
                  "  main\n");
  }
}

// A stop ends the run with the status it is given, its console lines and its
// explanation, whichever status that is.
TEST(RunEnd, StopCarriesItsStatusLinesAndExplanation) {
  // The plain 7 shows that a status other than the two named constants passes through unchanged
  // too.
  for (const int status : {int{run_end::exit_stopped}, int{run_end::exit_mended}, 7}) {
    SCOPED_TRACE(status);
    try {
      run_end::stop(status, {{std::string("Stopped."), 42}}, "rangeasc: why\n");
      FAIL() << "stop returned";
    } catch (...) {
      // The report is built from the exception in flight, so report_of is called inside the
      // handler, where current_exception is not null.
      const run_end::end_report report = run_end::report_of(std::current_exception());
      EXPECT_EQ(report.ending, run_end::end_report::kind::stopped);
      EXPECT_EQ(report.status, status);
      EXPECT_EQ(report.console, (std::vector<textio::line>{{std::string("Stopped."), 42}}));
      // A floating-point note may follow, after whatever earlier tests raised.
      EXPECT_TRUE(report.error_stream.starts_with("rangeasc: why\n")) << report.error_stream;
    }
  }
}

TEST(RunEnd, FloatingPointNoteNamesRaisedFlagsOnly) {
  EXPECT_EQ(run_end::fp_flags_note(0), "");
  EXPECT_EQ(run_end::fp_flags_note(platform::fp_overflow),
            "Note: floating-point exceptions raised during the run: overflow\n");
  // Two flags share one note, separated by a comma, with the invalid operation named first.
  EXPECT_EQ(run_end::fp_flags_note(platform::fp_invalid | platform::fp_denormal),
            "Note: floating-point exceptions raised during the run: invalid operation, "
            "denormal operand\n");
}

}  // namespace
