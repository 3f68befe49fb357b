/*
 * Turns the early ends of a run into thrown objects, and those objects into printed text and an
 * exit status. stop, fail and fail_missing_record throw; report_of sorts the caught exception into
 * an end_report, and print_report writes that out. Failures copy the trace of active calls before
 * the throw, because unwinding destroys the active_call objects and so empties it.
 */
#include "base/run_end.h"

#include "platform/platform.h"

namespace run_end {

namespace {
std::vector<const char*>& active_calls() {
  // Only the pointers are kept, so a routine's name must outlive its active_call; a string literal
  // does.
  thread_local std::vector<const char*> calls;
  return calls;
}

// The report of a failure met here, with the calls active on this thread.
unhandled_failure failure_here(std::string_view file, std::string failure,
                               std::vector<textio::line> printed) {
  // The braces follow the member order of unhandled_failure: file, failure, calls, printed,
  // afterword, foreword.
  unhandled_failure report{std::string(file), std::move(failure), {}, std::move(printed), {}, {}};
  const auto& calls = active_calls();
  // Walked backwards, since the innermost call was pushed last.
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) report.calls.emplace_back(*it);
  return report;
}
}  // namespace

active_call::active_call(const char* routine) { active_calls().push_back(routine); }
// Removes the last entry without checking the name, so active_call objects must end in reverse
// order of their making and on the thread that made them, as local variables do.
active_call::~active_call() { active_calls().pop_back(); }

int interrupt_arrived() { return platform::interrupt_signal(); }

std::string while_reading(std::string_view file) {
  return "while reading " + shown_path(file) + "; no grid file was written";
}

int end_out_of_memory() {
  textio::flush_console();
  platform::write_error_stream(out_of_memory_report);
  return exit_failed;
}

void stop(int status, std::vector<textio::line> lines, std::string explanation) {
  throw orderly_stop{status, std::move(lines), std::move(explanation)};
}

void fail(std::string_view file, std::string failure, std::vector<textio::line> printed,
          std::string foreword) {
  unhandled_failure report = failure_here(file, std::move(failure), std::move(printed));
  report.foreword = std::move(foreword);
  throw report;
}

void fail_missing_record(std::string_view file, std::string failure) {
  // missing_record derives from unhandled_failure, so where nothing catches it earlier, report_of
  // reports it as an ordinary failure.
  throw missing_record{failure_here(file, std::move(failure), {})};
}

void print_lines(const std::vector<textio::line>& lines) {
  for (const textio::line& line : lines) textio::print_line(line);
}

// end must hold an exception: rethrowing a null pointer is undefined.
end_report report_of(std::exception_ptr end) {
  try {
    std::rethrow_exception(end);
  } catch (const orderly_stop& stop) {
    // The flags are read here, when the report is made, so the note also covers those raised after
    // the throw.
    return {end_report::kind::stopped, stop.status, stop.lines,
            stop.explanation + fp_flags_note(platform::raised_fp_flags())};
  } catch (const unhandled_failure& failure) {
    return {end_report::kind::failed, exit_failed, failure.printed, failure_report(failure)};
  } catch (const interruption& interruption) {
    // Signal 2, for example, gives status 128 + 2 = 130.
    return {end_report::kind::interrupted,
            exit_interrupted + interruption.signal,
            {},
            interruption.report};
  }
}

int print_report(const end_report& report) {
  print_lines(report.console);
  textio::flush_console();
  platform::write_error_stream(report.error_stream);
  return report.status;
}

std::optional<end_report> console_failure_report(int status_so_far) {
  const std::optional<std::string> reason = platform::console_failure();
  if (!reason) return std::nullopt;
  const bool otherwise_sound = status_so_far == exit_done || status_so_far == exit_mended;
  return end_report{end_report::kind::console_lost,
                    otherwise_sound ? exit_failed : status_so_far,
                    {},
                    "rangeasc: cannot write standard output: " + *reason + "\n"};
}

std::string shown_path(std::string_view path) { return platform::host_path(path); }

std::string console_path(std::string_view path) {
  // A path such as "/data/run\Rng_Data.vkd" is mixed; one with a single kind of separator is
  // returned unchanged.
  const bool mixed =
      path.find('/') != std::string_view::npos && path.find('\\') != std::string_view::npos;
  return mixed ? platform::host_path(path) : std::string(path);
}

std::string failure_report(const unhandled_failure& failure) {
  // The foreword goes in as it is, so it must bring its own line end.
  std::string text =
      failure.foreword + "rangeasc: " + shown_path(failure.file) + ": " + failure.failure + "\n";
  text += "Error termination. Active calls, innermost first:\n";
  for (const auto& call : failure.calls) text += "  " + call + "\n";
  return text + failure.afterword;
}

std::string cannot(std::string_view action, std::string_view path, std::string_view reason) {
  std::string text = "rangeasc: cannot ";
  text.append(action).append(" ").append(shown_path(path));
  if (!reason.empty()) text.append(": ").append(reason);
  return text + "\n";
}

std::string fp_flags_note(unsigned flags) {
  static constexpr struct {
    unsigned flag;
    const char* name;
  } names[] = {
      {platform::fp_invalid, "invalid operation"},
      {platform::fp_divide_by_zero, "division by zero"},
      {platform::fp_overflow, "overflow"},
      {platform::fp_underflow, "underflow"},
      {platform::fp_denormal, "denormal operand"},
  };
  std::string listed;
  // Names come in table order: overflow and invalid together give "invalid operation, overflow".
  for (const auto& entry : names) {
    if (!(flags & entry.flag)) continue;
    if (!listed.empty()) listed += ", ";
    listed += entry.name;
  }
  // Empty rather than a bare heading, so report_of can append the result unconditionally.
  if (listed.empty()) return {};
  return "Note: floating-point exceptions raised during the run: " + listed + "\n";
}

}  // namespace run_end
