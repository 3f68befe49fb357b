// The Windows side of the platform layer. Text is UTF-8 inside rangeasc and
// UTF-16 at the system's interfaces: arguments are read from the command line
// the system keeps in UTF-16, and every file is opened through the
// wide-character functions. Paths are made absolute and given the "\\?\"
// prefix, so they may exceed the classic 260-character limit. Standard output
// and the error stream are written as bytes through their handles, never
// through the C runtime's text mode. A grid is held by opening it without
// sharing it for writing; Ctrl+C, Ctrl+Break and the console window closed
// mark the run as interrupted.
// CMake builds this file on Windows hosts only.
// rand_s, the system's own random numbers, is declared only on request.
#define _CRT_RAND_S

#include "platform/platform.h"
#include "platform/temporary_name.h"

// clang-format off
// windows.h first: shellapi.h relies on its declarations.
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(count), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), count, nullptr, nullptr);
  return utf8;
}

// The system's own text for an error code, in UTF-8, without the line end
// and the closing period FormatMessage adds, so it reads like the POSIX
// texts inside a report line.
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? narrow(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  const auto trim_blanks = [&text] {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '\t')) {
      text.pop_back();
    }
  };
  trim_blanks();
  if (!text.empty() && text.back() == '.' && (text.size() < 2 || text[text.size() - 2] != '.')) {
    text.pop_back();
    trim_blanks();
  }
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

bool starts_with(const std::wstring& text, std::wstring_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The path handed to CreateFileW: the full path, normalised as the system
// normalises any path (separators, "." and "..", trailing dots and blanks),
// then prefixed with "\\?\" so that its length is not limited to 260
// characters. Device names (NUL, CON) and paths that already name a namespace
// are left as the system resolves them.
std::wstring native_path(std::string_view path) {
  const std::wstring wide = widen(path);
  if (wide.empty() || starts_with(wide, L"\\\\?\\") || starts_with(wide, L"\\\\.\\")) return wide;
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (starts_with(full, L"\\\\.\\") || starts_with(full, L"\\\\?\\")) return full;
  if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The first interrupt's number, as the C runtime counts signals (SIGINT);
// written only by the console control handler's thread.
volatile LONG interrupt_number = 0;

// The run's own thread, whose waiting console write an interrupt cancels.
HANDLE main_thread = nullptr;

// Writes all of size bytes to a file, in pieces a DWORD can count. A write
// that an interrupt cancelled while it waited is taken up again.
bool write_all(HANDLE handle, const char* data, std::size_t size, DWORD& code) {
  while (size > 0) {
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!::WriteFile(handle, data, piece, &done, nullptr)) {
      code = ::GetLastError();
      if (code != ERROR_OPERATION_ABORTED) return false;
      // What was written stays written.
      data += done;
      size -= done;
      continue;
    }
    if (done == 0) {
      code = ERROR_WRITE_FAULT;
      return false;
    }
    data += done;
    size -= done;
  }
  return true;
}

// How long a standard stream may hold a run that an interrupt is ending.
constexpr DWORD grace_after_interrupt_ms = 1000;

// What became of standard output and the error stream.
struct standard_stream_state {
  bool closed = false;    // missing at start, or not a handle: writes go nowhere
  bool given_up = false;  // no room came after an interrupt
  DWORD failure = 0;      // the error of a write that failed for good
};
standard_stream_state standard_output;
standard_stream_state standard_error;

standard_stream_state& state_of(DWORD which) {
  return which == STD_OUTPUT_HANDLE ? standard_output : standard_error;
}

VOID CALLBACK cancel_write(PVOID thread, BOOLEAN) {
  ::CancelSynchronousIo(static_cast<HANDLE>(thread));
}

// Cancels the calling thread's write when it still waits at the deadline: a
// pipe nobody reads must not hold a run that an interrupt is ending.
class write_deadline {
 public:
  explicit write_deadline(DWORD milliseconds)
      : thread_(::OpenThread(THREAD_TERMINATE, FALSE, ::GetCurrentThreadId())) {
    if (thread_ != nullptr && !::CreateTimerQueueTimer(&timer_, nullptr, cancel_write, thread_,
                                                       milliseconds, 0, WT_EXECUTEONLYONCE)) {
      timer_ = nullptr;
    }
  }
  ~write_deadline() {
    // Waits for a cancel under way, so that none reaches a later write.
    if (timer_ != nullptr) ::DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    if (thread_ != nullptr) ::CloseHandle(thread_);
  }
  write_deadline(const write_deadline&) = delete;
  write_deadline& operator=(const write_deadline&) = delete;

 private:
  HANDLE thread_;
  HANDLE timer_ = nullptr;
};

// One WriteFile; once an interrupt has arrived, cancelled at the deadline.
DWORD write_piece(HANDLE handle, const char* data, DWORD size, DWORD& done, ULONGLONG deadline) {
  done = 0;
  if (deadline == 0) return ::WriteFile(handle, data, size, &done, nullptr) ? 0 : ::GetLastError();
  const ULONGLONG now = ::GetTickCount64();
  if (now >= deadline) return ERROR_OPERATION_ABORTED;
  write_deadline limit(static_cast<DWORD>(deadline - now));
  return ::WriteFile(handle, data, size, &done, nullptr) ? 0 : ::GetLastError();
}

// Writes to standard output or the error stream. A write that waits is
// cancelled by an interrupt (console_event); from then on every write has
// until one grace period after its first try, then the stream is given up.
void write_standard(DWORD which, const char* data, std::size_t size) {
  standard_stream_state& stream = state_of(which);
  if (stream.closed || stream.given_up || stream.failure != 0) return;
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  ULONGLONG deadline = 0;
  while (size > 0) {
    if (interrupt_number != 0 && deadline == 0) {
      deadline = ::GetTickCount64() + grace_after_interrupt_ms;
    }
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    const DWORD code = write_piece(handle, data, piece, done, deadline);
    data += done;
    size -= done;
    if (code == 0 && done > 0) continue;
    if (code == ERROR_OPERATION_ABORTED || code == 0) {
      if (deadline != 0 && ::GetTickCount64() >= deadline) {
        stream.given_up = true;
        return;
      }
      // Cancelled by the interrupt, or a full pipe set not to wait.
      if (code == 0) ::Sleep(1);
      continue;
    }
    // A standard handle that is no handle is a closed one, as a closed
    // descriptor on POSIX hosts; Wine hands such a handle for one.
    if (code == ERROR_INVALID_HANDLE) {
      stream.closed = true;
    } else {
      stream.failure = code;
    }
    return;
  }
}

bool is_console(DWORD which) {
  DWORD mode = 0;
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// The console's output code page before the run, restored at its end: the
// console outlives the process and belongs to whoever opened it.
UINT console_code_page_before = 0;

}  // namespace

// Ctrl+C and Ctrl+Break only mark the run as interrupted, like SIGINT on
// POSIX hosts, and cancel a console write that waits on a pipe nobody reads;
// a write that began just too late for that is cancelled once the grace
// period is over. The console window closed is taken like SIGHUP: the system
// ends the process when this handler returns, or when its few seconds are
// up, so the handler waits while the run ends itself. Logoff and shutdown
// end the process as usual, after the code page is restored.
BOOL WINAPI console_event(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    ::InterlockedCompareExchange(&interrupt_number, event == CTRL_CLOSE_EVENT ? 1 : 2, 0);
    if (main_thread != nullptr) ::CancelSynchronousIo(main_thread);
    ::Sleep(grace_after_interrupt_ms);
    if (main_thread != nullptr) ::CancelSynchronousIo(main_thread);
    if (event == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
    return TRUE;
  }
  if (console_code_page_before != 0) ::SetConsoleOutputCP(console_code_page_before);
  return FALSE;
}

namespace {

// What tells one open file from another: the volume's serial number and the
// file index.
bool identity_of(HANDLE handle, file_identity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// Gives the system's error code, or 0 with reason set for a refusal of our
// own: pipes and character devices (NUL, CON, COM1) are not regular files.
DWORD check_regular(HANDLE handle, const char*& reason) {
  reason = nullptr;
  ::SetLastError(NO_ERROR);
  const DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return ::GetLastError();
  if (type != FILE_TYPE_DISK) reason = not_a_regular_file;
  return 0;
}

// Standard handles that are missing are attached to the null device, so
// whatever the run writes there goes nowhere instead of failing.
void attach_null_device_where_missing() {
  const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD which : standard) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    if (which != STD_INPUT_HANDLE) state_of(which).closed = true;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE null_device =
        ::CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    if (null_device != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null_device);
  }
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (list == nullptr) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(list[i]));
  ::LocalFree(list);
  return arguments;
}

std::string host_path(std::string_view path) { return std::string(path); }

bool same_path_name(std::string_view a, std::string_view b) {
  std::wstring wide_a = widen(a);
  std::wstring wide_b = widen(b);
  std::replace(wide_a.begin(), wide_a.end(), L'/', L'\\');
  std::replace(wide_b.begin(), wide_b.end(), L'/', L'\\');
  // The ordinal comparison without case is the one the file systems make.
  return ::CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                                static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

const char* const manual_reference = "See rangeasc.html beside rangeasc.exe.";

shared_library::~shared_library() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

bool shared_library::open(const char* name) {
  handle_ = ::LoadLibraryW(widen(name).c_str());
  if (handle_ == nullptr) error_ = error_text(::GetLastError());
  return handle_ != nullptr;
}

void* shared_library::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::optional<std::string> reason_behind_library_error(int error_number) {
  for (const int reason : {ENOSPC, EFBIG, EIO, EROFS, EMFILE, ENFILE, ENOMEM}) {
    if (error_number == reason) return std::string(std::strerror(error_number));
  }
  return std::nullopt;
}

name_kind kind_of_name(std::string_view path, std::string& error) {
  const DWORD attributes = ::GetFileAttributesW(native_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? std::string()
                                                                         : error_text(code);
    return name_kind::none;
  }
  // Symbolic links and junctions alike.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return name_kind::symbolic_link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return name_kind::directory;
  return name_kind::regular_file;
}

namespace {

// A temporary's directory ("" for the working directory) and name.
struct temporary_place {
  std::string directory;  // with its trailing separator
  std::string target_name;
};

temporary_place place_of(std::string_view target) {
  const std::string path(target);
  const std::size_t separator = path.find_last_of("\\/:");
  if (separator == std::string::npos) return {"", path};
  return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

// Random digits for a temporary's name.
std::uint64_t temporary_random() {
  unsigned int low = 0;
  unsigned int high = 0;
  if (::rand_s(&low) != 0 || ::rand_s(&high) != 0) {
    low = static_cast<unsigned int>(::GetTickCount64()) ^ ::GetCurrentProcessId();
    high = static_cast<unsigned int>(::GetCurrentThreadId()) * 2654435761u;
  }
  return std::uint64_t{high} << 32 | low;
}

bool same_file_at(const std::string& path, const file_identity& identity) {
  const HANDLE handle = ::CreateFileW(
      native_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  file_identity found;
  const bool known = identity_of(handle, found);
  ::CloseHandle(handle);
  return known && found == identity;
}

// The path the system itself gives for an open file, without the "\\?\"
// prefix, which a library's own path handling may not take.
std::optional<std::string> final_path(HANDLE handle) {
  const DWORD needed = ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed == 0) return std::nullopt;
  std::wstring path(needed, L'\0');
  const DWORD length =
      ::GetFinalPathNameByHandleW(handle, path.data(), needed, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return std::nullopt;
  path.resize(length);
  if (starts_with(path, L"\\\\?\\UNC\\")) return "\\\\" + narrow(path.substr(8));
  if (starts_with(path, L"\\\\?\\")) return narrow(path.substr(4));
  return narrow(path);
}

}  // namespace

temporary_file::~temporary_file() { remove(); }

// The run's own handle shares reading, writing and deleting, so that the
// library opens the file too and the rename at the end goes through; it
// holds the file all the same, since any open that shares nothing (as a
// sweeping run's does) fails while it is there.
bool temporary_file::create(std::string_view target) {
  remove();
  target_ = std::string(target);
  const temporary_place place = place_of(target);
  if (place.target_name.empty()) {
    error_ = error_text(ERROR_DIRECTORY);
    return false;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string path = place.directory + temporary_name(place.target_name, temporary_random());
    const HANDLE handle =
        ::CreateFileW(native_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      error_ = error_text(code);
      return false;
    }
    // Known by name and identity before anything that may throw (a move
    // takes no memory), so that remove() finds it whatever comes next.
    path_ = std::move(path);
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    const bool identified = identity_of(handle, identity_);
    const std::optional<std::string> library = identified ? final_path(handle) : std::nullopt;
    if (!identified || !library) {
      error_ = error_text(::GetLastError());
      remove();
      return false;
    }
    library_path_ = *library;
    return true;
  }
  error_ = error_text(ERROR_FILE_EXISTS);
  return false;
}

std::optional<std::uint64_t> temporary_file::length() {
  LARGE_INTEGER size{};
  if (handle_ == no_handle || !::GetFileSizeEx(as_handle(handle_), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool temporary_file::write(const void* data, std::size_t size) {
  DWORD code = 0;
  if (write_all(as_handle(handle_), static_cast<const char*>(data), size, code)) return true;
  error_ = error_text(code);
  return false;
}

bool temporary_file::rename_onto_target() {
  if (!::MoveFileExW(native_path(path_).c_str(), native_path(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error_ = error_text(::GetLastError());
    return false;
  }
  if (!same_file_at(target_, identity_)) {
    error_ = "the file under the temporary name was not the one the run wrote";
    return false;
  }
  ::CloseHandle(as_handle(handle_));
  handle_ = no_handle;
  return true;
}

void temporary_file::remove() {
  if (handle_ == no_handle) return;
  // Marked for deletion while open; gone when the handle closes.
  if (same_file_at(path_, identity_)) ::DeleteFileW(native_path(path_).c_str());
  ::CloseHandle(as_handle(handle_));
  handle_ = no_handle;
}

bool temporary_held_by_another_run(std::string_view target, bool remove_abandoned,
                                   const temporary_file* own) {
  const temporary_place place = place_of(target);
  std::wstring pattern = native_path(place.directory.empty() ? "." : place.directory);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L"*";
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool held = false;
  do {
    const std::string name = narrow(found.cFileName);
    if (!is_temporary_of(name, place.target_name)) continue;
    const std::string path = place.directory + name;
    if (own != nullptr && path == own->path()) continue;
    // Shared with nobody: fails while the run that made it has it open.
    const HANDLE handle = ::CreateFileW(
        native_path(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | (remove_abandoned ? FILE_FLAG_DELETE_ON_CLOSE : 0), nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      held = held || ::GetLastError() == ERROR_SHARING_VIOLATION;
      continue;
    }
    ::CloseHandle(handle);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return held;
}

// Large pages need a privilege that user accounts lack: small pages it is.
void prefer_huge_pages(void*, std::size_t) {}

std::optional<std::uint64_t> free_space_for(std::string_view path) {
  std::wstring directory = native_path(path);
  const std::size_t separator = directory.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return std::nullopt;
  directory.resize(separator + 1);
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExW(directory.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

std::optional<std::uint64_t> allocation_unit_for(std::string_view path) {
  std::wstring directory = native_path(path);
  const std::size_t separator = directory.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return std::nullopt;
  directory.resize(separator + 1);
  DWORD sectors_per_cluster = 0;
  DWORD bytes_per_sector = 0;
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  if (!::GetDiskFreeSpaceW(directory.c_str(), &sectors_per_cluster, &bytes_per_sector,
                           &free_clusters, &clusters)) {
    return std::nullopt;
  }
  const std::uint64_t unit = std::uint64_t{sectors_per_cluster} * bytes_per_sector;
  if (unit == 0) return std::nullopt;
  return unit;
}

std::optional<file_identity> identify_file(std::string_view path) {
  const std::wstring native = native_path(path);
  // No access asked for: the identity is there even for a file that is open
  // elsewhere without sharing; FILE_FLAG_BACKUP_SEMANTICS lets directories
  // open too.
  const HANDLE handle =
      ::CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  file_identity identity;
  const bool known = identity_of(handle, identity);
  ::CloseHandle(handle);
  if (!known) return std::nullopt;
  return identity;
}

std::optional<std::uint64_t> file_size(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(native_path(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

input_file::~input_file() { close(); }

bool input_file::open(std::string_view path) {
  close();
  const std::wstring native = native_path(path);
  // A directory does not open here (the system refuses it access).
  const HANDLE handle = ::CreateFileW(native.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = error_text(::GetLastError());
    return false;
  }
  const char* reason = nullptr;
  LARGE_INTEGER size{};
  DWORD code = check_regular(handle, reason);
  if (code == 0 && reason == nullptr && !::GetFileSizeEx(handle, &size)) code = ::GetLastError();
  if (code != 0 || reason != nullptr) {
    error_ = reason != nullptr ? reason : error_text(code);
    ::CloseHandle(handle);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  length_ = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

std::int64_t input_file::read_at(std::uint64_t offset, void* buffer, std::size_t size) {
  char* out = static_cast<char*>(buffer);
  std::size_t total = 0;
  while (total < size) {
    const std::uint64_t at = offset + total;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = size - total;
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD done = 0;
    if (!::ReadFile(as_handle(handle_), out + total, piece, &done, &position)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_HANDLE_EOF) break;
      if (code == ERROR_OPERATION_ABORTED) continue;  // cancelled by an interrupt
      error_ = error_text(code);
      return -1;
    }
    if (done == 0) break;
    total += done;
  }
  return static_cast<std::int64_t>(total);
}

void input_file::close() {
  if (handle_ != no_handle) ::CloseHandle(as_handle(handle_));
  handle_ = no_handle;
  length_ = 0;
}

output_file::~output_file() {
  if (handle_ != no_handle) ::CloseHandle(as_handle(handle_));
}

bool output_file::open(std::string_view path) {
  if (handle_ != no_handle) close();
  const std::wstring native = native_path(path);
  // OPEN_ALWAYS: created when missing, never emptied by the open itself.
  // Shared for reading but not for writing: that is the hold on the grid, and
  // a second run's open fails at once with a sharing violation.
  const HANDLE handle =
      ::CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    error_ = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION
                 ? being_written_elsewhere
                 : error_text(code);
    return false;
  }
  const char* reason = nullptr;
  DWORD code = check_regular(handle, reason);
  if (code == 0 && reason == nullptr && !identity_of(handle, identity_)) code = ::GetLastError();
  if (code != 0 || reason != nullptr) {
    error_ = reason != nullptr ? reason : error_text(code);
    ::CloseHandle(handle);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

bool output_file::write(const void* data, std::size_t size) {
  DWORD code = 0;
  if (write_all(as_handle(handle_), static_cast<const char*>(data), size, code)) return true;
  error_ = error_text(code);
  return false;
}

bool output_file::cut(std::uint64_t length) {
  // Like ftruncate, the cut leaves the write position where it was.
  const HANDLE handle = as_handle(handle_);
  LARGE_INTEGER here{};
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(length);
  if (::SetFilePointerEx(handle, LARGE_INTEGER{}, &here, FILE_CURRENT) &&
      ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle) &&
      ::SetFilePointerEx(handle, here, nullptr, FILE_BEGIN)) {
    return true;
  }
  error_ = error_text(::GetLastError());
  return false;
}

bool output_file::close() {
  if (handle_ == no_handle) return true;
  const BOOL closed = ::CloseHandle(as_handle(handle_));
  handle_ = no_handle;
  if (closed) return true;
  error_ = error_text(::GetLastError());
  return false;
}

void write_console(const char* data, std::size_t size) {
  write_standard(STD_OUTPUT_HANDLE, data, size);
}

std::optional<std::string> console_failure() {
  if (standard_output.failure == 0) return std::nullopt;
  return error_text(standard_output.failure);
}

void write_error_stream(std::string_view text) {
  write_standard(STD_ERROR_HANDLE, text.data(), text.size());
}

std::optional<file_identity> identify_standard_stream(standard_stream stream) {
  const DWORD which = stream == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  const HANDLE handle = ::GetStdHandle(which);
  if (state_of(which).closed || handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  file_identity identity;
  if (!identity_of(handle, identity)) return std::nullopt;
  return identity;
}

bool is_terminal(standard_stream stream) {
  const DWORD which = stream == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  return !state_of(which).closed && is_console(which);
}

std::optional<std::size_t> terminal_columns(standard_stream stream) {
  if (!is_terminal(stream)) return std::nullopt;
  const DWORD which = stream == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(which), &info)) return std::nullopt;
  const SHORT columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return static_cast<std::size_t>(columns);
}

void prepare_process() {
  attach_null_device_where_missing();
  // A path on an empty drive fails with an error instead of a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Nothing is written through the C runtime's streams, but should anything
  // be, CR LF must not become CR CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                    &main_thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  // Names in progress lines and messages are UTF-8; a console shows them
  // only when set to that code page.
  if (is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE)) {
    const UINT before = ::GetConsoleOutputCP();
    if (before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) console_code_page_before = before;
  }
  // A process started with Ctrl+C ignored is not told of it: it stays ignored.
  // The console window closed is always told.
  ::SetConsoleCtrlHandler(console_event, TRUE);
}

int interrupt_signal() { return static_cast<int>(interrupt_number); }

void leave_interrupts_to_other_threads() {}

unsigned usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

void exit_process(int status) {
  if (console_code_page_before != 0) ::SetConsoleOutputCP(console_code_page_before);
  std::_Exit(status);
}

}  // namespace platform
