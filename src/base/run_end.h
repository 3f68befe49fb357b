// How a run ends before its last grid. A routine that meets an orderly stop,
// an unhandled input/output failure or an interrupt throws one of the three
// types below, carrying the console lines and error-stream lines the end
// calls for; the entry point alone prints them, writes the error report and
// chooses the exit status. Memory running out anywhere ends the run through
// std::bad_alloc and the plain report below.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/text_record.h"

namespace run_end {

enum exit_status : int {
  exit_done = 0,           // complete run, help asked for, or nothing to export
  exit_stopped = 1,        // orderly stop that reports a failure
  exit_failed = 2,         // unhandled input/output failure, memory ran out, or a console
                           // that could not be written
  exit_mended = 3,         // every grid written, but from blocks whose year or month disagreed
  exit_may_not_fit = 4,    // --check only: the outputs' likely size passes the free space
  exit_interrupted = 128,  // plus the interrupt's signal number: 129, 130, 143
};

struct orderly_stop {
  int status;
  std::vector<textio::line> lines;  // console lines, printed in order at the end
  std::string explanation;          // for the error stream, after the console lines; LF ends
};

struct unhandled_failure {
  std::string file;                   // the path as the system built it
  std::string failure;                // what went wrong, in words
  std::vector<std::string> calls;     // active routines, innermost first
  std::vector<textio::line> printed;  // console lines due before the report
  std::string afterword;              // error-stream lines after the report, if any
  std::string foreword;               // error-stream lines before the report, if any
};

// A record the model output file does not hold (a number below 1, or one at
// or beyond the file's end): the export loop adds what the file does hold.
struct missing_record : unhandled_failure {};

// An interrupt from outside the run (Ctrl+C, a termination request, a
// terminal that went away). The grid file being written keeps what was
// written so far.
struct interruption {
  int signal;          // as platform::interrupt_signal() gave it
  std::string report;  // one line for the error stream, LF-terminated
};

// The interrupt that has arrived (as platform::interrupt_signal() gives
// it), 0 when none has.
int interrupt_arrived();

// Ends the run when an interrupt has arrived; costs one load otherwise.
// where() says where the run stands, as the report names it after
// "interrupted " ("while writing g_2000_01_1.asc; that grid file is
// incomplete"), and is asked only then.
template <typename Where>
void end_if_interrupted(Where&& where) {
  if (const int signal = interrupt_arrived(); signal != 0) {
    throw interruption{signal, "rangeasc: interrupted " + std::string(where()) + "\n"};
  }
}

// Where an interrupt leaves a run that reads file before any output is begun.
std::string while_reading(std::string_view file);

[[noreturn]] void stop(int status, std::vector<textio::line> lines = {},
                       std::string explanation = {});
[[noreturn]] void fail(std::string_view file, std::string failure,
                       std::vector<textio::line> printed = {}, std::string foreword = {});
[[noreturn]] void fail_missing_record(std::string_view file, std::string failure);

// Names a routine in the call trace of an unhandled failure while it runs.
// Each thread has its own trace.
class active_call {
 public:
  explicit active_call(const char* routine);
  ~active_call();
  active_call(const active_call&) = delete;
  active_call& operator=(const active_call&) = delete;
};

// Prints the console lines an end carries, in order.
void print_lines(const std::vector<textio::line>& lines);

// What one end of the run prints, and its status.
struct end_report {
  enum class kind { stopped, failed, interrupted, console_lost } ending;
  int status;
  std::vector<textio::line> console;  // printed first, in order
  std::string error_stream;           // then written to the error stream; LF ends
};
// The report of the end in flight (an orderly_stop, unhandled_failure or
// interruption); anything else is thrown on. The program and the tests both
// turn ends into output through this.
end_report report_of(std::exception_ptr end);
// Prints the report: console lines, the console written out, then the error
// stream. Returns the status.
int print_report(const end_report& report);
// What a console that could not be written adds after every other end of
// the run, status_so_far being that end's status: one error-stream line
// naming standard output and the host's reason, and status 2 in place of 0
// or 3 (every other end keeps its own status). None when every console write
// went through, or was given up because an interrupt is ending the run.
std::optional<end_report> console_failure_report(int status_so_far);

// A path as the host opened it, for the error stream: on POSIX hosts with
// slashes where the system built it with backslashes.
std::string shown_path(std::string_view path);
// A path the system built from the model directory, for the console: as
// built, unless it mixes both separators (a POSIX directory with the
// backslash the system appends), which is then shown as the host opens it.
std::string console_path(std::string_view path);

// The report of an unhandled failure: LF line ends, ready for the error stream.
std::string failure_report(const unhandled_failure& failure);
// The report when memory runs out: fixed text, written without allocating.
inline constexpr std::string_view out_of_memory_report =
    "rangeasc: not enough memory for this input\nError termination.\n";
// Writes out the console lines already made and the report, and gives the
// status. It allocates nothing, so it serves wherever memory ran out.
int end_out_of_memory();
// One error-stream line naming a file the host would not open or create and
// the host's reason: "rangeasc: cannot open <path>: <reason>".
std::string cannot(std::string_view action, std::string_view path, std::string_view reason);

// The note of an orderly stop naming the raised floating-point flags, or an
// empty text when none is raised.
std::string fp_flags_note(unsigned flags);

}  // namespace run_end
