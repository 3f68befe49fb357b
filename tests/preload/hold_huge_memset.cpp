// Loaded into a program under test with LD_PRELOAD: a memset of 64 MiB or
// more never returns, as a clear of a huge slice looks to a user who
// interrupts it: the thread that began it does nothing else. Smaller ones
// are done as usual.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

namespace {

constexpr std::size_t held_bytes = std::size_t{64} << 20;

using memset_function = void* (*)(void*, int, std::size_t);

// While the library's memset is looked up, which may itself clear memory.
void* bytewise(void* data, int value, std::size_t bytes) {
  volatile unsigned char* out = static_cast<unsigned char*>(data);
  for (std::size_t k = 0; k < bytes; ++k) out[k] = static_cast<unsigned char>(value);
  return data;
}

}  // namespace

extern "C" void* memset(void* data, int value, std::size_t bytes) {
  if (bytes >= held_bytes) {
    for (;;) pause();
  }
  static std::atomic<memset_function> next{nullptr};
  static std::atomic<bool> looking_up{false};
  memset_function found = next.load();
  if (found == nullptr) {
    if (looking_up.exchange(true)) return bytewise(data, value, bytes);
    found = reinterpret_cast<memset_function>(::dlsym(RTLD_NEXT, "memset"));
    next.store(found);
  }
  return found(data, value, bytes);
}
