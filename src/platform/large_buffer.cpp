#include <new>
#include <utility>

#include "platform/platform.h"

namespace platform {

namespace {
// Huge pages on x86-64 and on most 64-bit ARM hosts; a host with other sizes
// still gets a working buffer.
constexpr std::size_t huge_page = 2 * 1024 * 1024;
}  // namespace

large_buffer::large_buffer(std::size_t bytes) {
  if (bytes == 0) return;
  // Whole huge pages: the last one would otherwise be left to small pages.
  size_ = (bytes + huge_page - 1) / huge_page * huge_page;
  data_ = ::operator new (size_, std::align_val_t{huge_page});
  prefer_huge_pages(data_, size_);
}

large_buffer::large_buffer(large_buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

large_buffer& large_buffer::operator=(large_buffer&& other) noexcept {
  if (this != &other) {
    large_buffer gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

large_buffer::~large_buffer() {
  if (data_ != nullptr) ::operator delete (data_, std::align_val_t{huge_page});
}

}  // namespace platform
