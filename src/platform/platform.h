// The operating system as the rest of rangeasc sees it: the command line,
// files read and written as bytes, standard output without newline
// translation, the error stream, process exit and the processor's
// floating-point exception flags. Text crossing this interface is UTF-8.
// Paths come in as the system built them (backslashes as separators); the
// layer maps them to the host's convention when it opens a file. POSIX hosts
// are served by platform_posix.cpp, Windows hosts by platform_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"

namespace platform {

// The arguments after the program's name, as UTF-8 text. POSIX hosts hand
// over argv as it is; Windows hosts read the command line the system keeps
// in UTF-16 and convert it once, so names beyond the ANSI code page survive.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The path the host opens for a path built by the system: on POSIX hosts
// every backslash becomes a slash, so "D:\model\" names "D:/model/"; on
// Windows the path is already native and comes back unchanged.
std::string host_path(std::string_view path);

// Whether two paths built by the system name the same file by their text, as
// the host compares names: letter for letter on POSIX hosts; on Windows with
// either separator and regardless of case, as its file systems do.
bool same_path_name(std::string_view a, std::string_view b);

// The host's reason behind an error a library reports in its own words,
// from the errno it left behind: said only for the reasons a create or a
// write meets and nothing else leaves there (no space, a quota, a file too
// large, an I/O error, a read-only file system, too many open files, no
// memory); none for any other value.
std::optional<std::string> reason_behind_library_error(int error_number);

// A shared library loaded while the process runs, for a library only some
// runs need; it stays loaded until the object goes.
class shared_library {
 public:
  shared_library() = default;
  shared_library(const shared_library&) = delete;
  shared_library& operator=(const shared_library&) = delete;
  ~shared_library();
  bool open(const char* name);  // false: error() says why
  void* symbol(const char* name) const;
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// Asks the host to back the whole huge pages inside [data, data + bytes) with
// huge pages, before they are first touched: a virtual machine pays for every
// fresh 4 KiB page it faults in, and a large buffer then takes a few faults
// instead of hundreds. Linux hosts give them where transparent huge pages are
// on for advised memory; other hosts, and small buffers, are left as they are.
void prefer_huge_pages(void* data, std::size_t bytes);

// Uninitialised memory for a large array: aligned to huge pages and advised
// as by prefer_huge_pages, so that it can take one fault per 2 MiB. Freed
// when the buffer goes; empty after a move.
class large_buffer {
 public:
  large_buffer() = default;
  explicit large_buffer(std::size_t bytes);
  large_buffer(large_buffer&& other) noexcept;
  large_buffer& operator=(large_buffer&& other) noexcept;
  ~large_buffer();
  void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Bytes free for an unprivileged writer on the file system that holds the
// directory of path (the directory a file named path would be created in);
// none when the host cannot tell.
std::optional<std::uint64_t> free_space_for(std::string_view path);
// The unit the file system holding the directory of path allocates files
// in (its block or cluster size): every file takes a whole number of them.
// None when the host cannot tell.
std::optional<std::uint64_t> allocation_unit_for(std::string_view path);

// Where the usage text sends a user for the whole manual: the man page on
// POSIX hosts, the HTML manual beside the executable on Windows.
extern const char* const manual_reference;

// The identity of the file a path names, links followed; none when nothing
// can be found there.
std::optional<file_identity> identify_file(std::string_view path);
// The length of the file a path names, links followed, without opening it
// (it may be open for writing elsewhere); none when nothing is there.
std::optional<std::uint64_t> file_size(std::string_view path);

// The file a name reaches, for telling whether another name reaches the
// same one whatever its spelling: by the file's identity where a file is
// there (every link and spelling of it), otherwise by the identity of the
// folder it would be made in and its last part as the host compares names
// (without case on Windows). Only text is compared where the folder cannot
// be reached.
class reached_file {
 public:
  explicit reached_file(std::string_view path);
  bool reached_by(std::string_view other) const;

 private:
  std::optional<file_identity> folder_identity(const std::string& folder) const;

  std::string path_;
  std::optional<file_identity> file_;
  std::optional<file_identity> folder_;
  std::string name_;  // the last part
  // The last folder asked for: a run's files share few folders.
  mutable std::string asked_folder_;
  mutable std::optional<file_identity> asked_identity_;
};

// What a name is before a file takes its place; links are not followed.
enum class name_kind { none, regular_file, symbolic_link, directory, other };
// none also when the host cannot tell; error then holds its reason.
name_kind kind_of_name(std::string_view path, std::string& error);

// A file written under a name of its own before it takes the place of
// target, a name in the same directory: ".<target's name>.rangeasc-<16 hex
// digits>.partial", the digits drawn at random so that nobody can guess the
// name before the file is there. The run creates it itself, as a new file
// (never an existing file, never through a link), and holds it while it is
// open: a run that is gone (killed) holds none of its temporaries, which
// tells them from those of a run at work. Closed and removed when the
// object goes, unless it has taken target's place.
class temporary_file {
 public:
  temporary_file() = default;
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;
  ~temporary_file();

  // False: nothing created, error() says why (the host's reason).
  bool create(std::string_view target);
  bool is_open() const { return handle_ != no_handle; }
  // The temporary's path as the system builds it.
  const std::string& path() const { return path_; }
  // A path that reaches exactly this file, for a library that opens it by
  // name: one no change of names in the directory can turn elsewhere where
  // the host has one (the process's own descriptor on Linux), otherwise the
  // absolute path. Either way, one the library takes as it is: it starts
  // with "/" or a drive letter, and its last part is the temporary's name.
  const std::string& path_for_library() const { return library_path_; }
  // The file's length now, as this run's own handle sees it.
  std::optional<std::uint64_t> length();
  // Appends size bytes through the run's own handle; false: error() says why.
  bool write(const void* data, std::size_t size);
  // Puts the file in target's place (readers see the older file or this
  // one, never a mix) and checks that target then names this very file.
  // False: error() says why, and the temporary is still there.
  bool rename_onto_target();
  // Closes and removes the file (only if its name still reaches it).
  void remove();
  const std::string& error() const { return error_; }

 private:
  static constexpr std::intptr_t no_handle = -1;
  std::intptr_t handle_ = no_handle;
  file_identity identity_;
  std::string target_;
  std::string path_;
  std::string library_path_;
  std::string error_;
};

// The temporaries of target in its directory but own: true when another
// run holds one (it is writing target now). With remove_abandoned, those of
// runs that are gone are removed. Where the file system has no locks, no
// temporary is taken for held, and none is removed.
bool temporary_held_by_another_run(std::string_view target, bool remove_abandoned,
                                   const temporary_file* own = nullptr);

// Both file classes below open without waiting and take regular files only:
// a named pipe or a device is refused at once with this error text (a pipe
// without a writer or reader would otherwise hold the run forever), a
// directory with the host's own.
inline constexpr const char* not_a_regular_file = "not a regular file";

// An existing regular file opened for reading, in binary mode. A directory
// never opens. Errors are returned as the host's own message text, or
// not_a_regular_file.
class input_file {
 public:
  input_file() = default;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  ~input_file();

  bool open(std::string_view path);  // false: nothing opened, see error()
  bool is_open() const { return handle_ != no_handle; }
  std::uint64_t length() const { return length_; }
  // Reads up to size bytes at offset; returns the count read (0 at the end)
  // or -1 on an error of the host.
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t size);
  void close();
  const std::string& error() const { return error_; }

 private:
  // A POSIX descriptor or a Windows handle.
  static constexpr std::intptr_t no_handle = -1;
  std::intptr_t handle_ = no_handle;
  std::uint64_t length_ = 0;
  std::string error_;
};

// A regular file opened for writing only, created when missing and never
// emptied by opening it. While it is open no other run can open it for
// writing: open takes an exclusive hold on it at once, without waiting, before
// any byte is written, and open fails with being_written_elsewhere when another
// run holds the file (POSIX hosts use a non-blocking fcntl write lock over the
// whole file; where the file system has no locks, the file opens without
// one). Every operation reports whether the host took it.
inline constexpr const char* being_written_elsewhere = "the file is being written by another run";

class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file();

  bool open(std::string_view path);
  bool is_open() const { return handle_ != no_handle; }
  file_identity identity() const { return identity_; }  // of the file while open
  bool write(const void* data, std::size_t size);
  bool cut(std::uint64_t length);
  bool close();
  const std::string& error() const { return error_; }

 private:
  // A POSIX descriptor or a Windows handle.
  static constexpr std::intptr_t no_handle = -1;
  std::intptr_t handle_ = no_handle;
  file_identity identity_;
  std::string error_;
};

// Standard output, written as bytes. A console that cannot take more yet (a
// full pipe, a descriptor set not to wait) is waited on, so no line is lost.
// Once an interrupt has arrived the run is ending: a write waits at most a
// second for room, then gives up, and that stream takes nothing more. A write
// that fails for good (no space, an I/O error, a reader that has gone) is
// remembered for console_failure(); the console then takes nothing more, so
// it holds a whole beginning of the log. A standard output found closed at
// start takes every write and keeps nothing.
void write_console(const char* data, std::size_t size);

// The host's reason why standard output could not be written, or none. A
// write given up after an interrupt is no failure.
std::optional<std::string> console_failure();

// The error stream, written as bytes at once; it waits and gives up as
// standard output does.
void write_error_stream(std::string_view text);

enum class standard_stream { output, error };

// The identity of the file a standard stream writes to; none when it was
// found closed at start or the host cannot tell (a Windows console).
std::optional<file_identity> identify_standard_stream(standard_stream stream);

// Whether a standard stream goes to a terminal (a Windows console) that a
// user watches, rather than to a file or a pipe.
bool is_terminal(standard_stream stream);
// The width in columns of the terminal a standard stream goes to, asked
// anew on each call so that a resized window is followed; none when it is
// no terminal or the host cannot tell.
std::optional<std::size_t> terminal_columns(standard_stream stream);

// Prepares the process for a run; called first thing, it allocates nothing.
// - Standard input, output and error are open: any of them found closed is
//   attached to the null device (where there is none, to something as
//   harmless), so no file the run opens can take its place and receive
//   console lines.
// - A console whose reader has gone away makes console writes fail, and a
//   write beyond the file size limit fails like any failed write, instead of
//   either ending the process by a signal.
// - An interrupt (POSIX: SIGINT, SIGTERM or SIGHUP; Windows: Ctrl+C,
//   Ctrl+Break or the console window closed) only marks the run as
//   interrupted, for interrupt_signal() to report. An interrupt the process
//   was started to ignore stays ignored.
void prepare_process();

// 0 while no interrupt has arrived; then the number of the first one as the
// host's shells count signals (2 for an interrupt from the keyboard, 15 for a
// termination request, 1 for a terminal or console window that went away). A
// run that stops for it exits with 128 plus that number. Cheap enough to ask
// between any two rows of a grid.
int interrupt_signal();

// Called first thing on a helper thread of the run: interrupts are then
// handled on the run's own thread, whose waits for a console they end, never
// on the helper. Nothing to do on Windows, where a console control event
// comes on a thread of its own.
void leave_interrupts_to_other_threads();

// How many cores this process may run on: those the host lets it use (a batch
// scheduler's share, a taskset), which may be fewer than the machine has.
unsigned usable_cores();

[[noreturn]] void exit_process(int status);

#if defined(_WIN32)
// What the system calls on a console control event (event: CTRL_C_EVENT,
// CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, ...); prepare_process registers it.
// BOOL WINAPI console_event(DWORD), without windows.h.
int __stdcall console_event(unsigned long event);
#endif

// Sticky floating-point exception flags of interest at an orderly stop.
enum fp_flag : unsigned {
  fp_invalid = 1u << 0,
  fp_divide_by_zero = 1u << 1,
  fp_overflow = 1u << 2,
  fp_underflow = 1u << 3,
  fp_denormal = 1u << 4,  // only where the processor keeps such a flag
};
unsigned raised_fp_flags();
void clear_fp_flags();
// Raises flags as an arithmetic operation would (for conversions done in
// integer arithmetic that overflow or underflow).
void raise_fp_flags(unsigned flags);

}  // namespace platform
