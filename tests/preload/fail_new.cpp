// Loaded into a program under test with LD_PRELOAD: memory runs out at the
// n-th call of operator new, n taken from RANGEASC_FAIL_NEW_AT (counted from
// 1; unset or 0 never fails). With RANGEASC_FAIL_NEW_ONWARD set, every later
// call fails as well, as when memory stays exhausted. The program is
// single-threaded, so plain counters do.
#include <cstdlib>
#include <new>

namespace {

long fail_at = -1;  // read on the first call
bool onward = false;
long calls = 0;

void* allocate(std::size_t size) {
  if (fail_at < 0) {
    const char* at = std::getenv("RANGEASC_FAIL_NEW_AT");
    fail_at = at != nullptr ? std::atol(at) : 0;
    onward = std::getenv("RANGEASC_FAIL_NEW_ONWARD") != nullptr;
  }
  ++calls;
  if (fail_at > 0 && (calls == fail_at || (onward && calls > fail_at))) throw std::bad_alloc();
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
