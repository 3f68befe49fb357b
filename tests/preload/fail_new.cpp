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
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

struct failure_settings {
  long fail_at = 0;
  bool onward = false;
  const char* mark = nullptr;
};

// Read once, on the first call, whichever thread makes it.
const failure_settings& settings() {
  static const failure_settings read = [] {
    failure_settings s;
    const char* at = std::getenv("RANGEASC_FAIL_NEW_AT");
    s.fail_at = at != nullptr ? std::atol(at) : 0;
    s.onward = std::getenv("RANGEASC_FAIL_NEW_ONWARD") != nullptr;
    s.mark = std::getenv("RANGEASC_FAIL_NEW_MARK");
    return s;
  }();
  return read;
}

std::atomic<long> calls{0};

void* allocate(std::size_t size) {
  const failure_settings& s = settings();
  const long call = calls.fetch_add(1) + 1;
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

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
