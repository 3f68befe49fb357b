// Loaded into a program under test with LD_PRELOAD: memory runs out at the
// n-th call of operator new, n taken from RANGEASC_FAIL_NEW_AT (counted from
// 1; unset or 0 never fails). With RANGEASC_FAIL_NEW_ONWARD set, every later
// call fails as well, as when memory stays exhausted. With
// RANGEASC_FAIL_NEW_MARK naming a file, that file is created when a call is
// made to fail, so that a run that ends well tells whether it met the
// failure (and survived it) or made fewer calls. The program allocates
// on more than one thread (the cube's writer, the netCDF library's loader),
// so the calls of all threads are counted together, atomically: which thread
// meets the n-th call may differ from run to run. Only operator new is
// counted; what the netCDF and HDF5 libraries take with malloc is not.
// With RANGEASC_FAIL_NEW_SITES naming a file, every call appends a line to
// it, its number and the address it returns to, so that a test can tell
// which numbers are the first calls from each place.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

struct failure_settings {
  long fail_at = 0;
  bool onward = false;
  const char* mark = nullptr;
  int sites = -1;
};

// Read once, on the first call, whichever thread makes it.
const failure_settings& settings() {
  static const failure_settings read = [] {
    failure_settings s;
    const char* at = std::getenv("RANGEASC_FAIL_NEW_AT");
    s.fail_at = at != nullptr ? std::atol(at) : 0;
    s.onward = std::getenv("RANGEASC_FAIL_NEW_ONWARD") != nullptr;
    s.mark = std::getenv("RANGEASC_FAIL_NEW_MARK");
    if (const char* sites = std::getenv("RANGEASC_FAIL_NEW_SITES")) {
      s.sites = ::open(sites, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    }
    return s;
  }();
  return read;
}

std::atomic<long> calls{0};

// "<call> <address in hex>\n" in one write, so that lines of two threads
// never mix. Nothing here may allocate.
void log_site(int file, long call, const void* site) {
  char line[64];
  char* end = line + sizeof line;
  char* at = end;
  *--at = '\n';
  auto address = reinterpret_cast<std::uintptr_t>(site);
  do {
    *--at = "0123456789abcdef"[address & 15];
    address >>= 4;
  } while (address != 0);
  *--at = ' ';
  long rest = call;
  do {
    *--at = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  [[maybe_unused]] const ssize_t written = ::write(file, at, static_cast<std::size_t>(end - at));
}

void* allocate(std::size_t size, const void* site) {
  const failure_settings& s = settings();
  const long call = calls.fetch_add(1) + 1;
  if (s.sites >= 0) log_site(s.sites, call, site);
  if (s.fail_at > 0 && (call == s.fail_at || (s.onward && call > s.fail_at))) {
    // Plain system calls: nothing here may allocate.
    if (s.mark != nullptr) {
      const int made = ::open(s.mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (made >= 0) ::close(made);
    }
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return allocate(size, __builtin_return_address(0)); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
