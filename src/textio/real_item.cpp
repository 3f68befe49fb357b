/*
 * Hands a float's bit pattern to the kernel that formats it.
 */
#include "textio/real_item.h"

#include "textio/real_item_kernel.h"

namespace textio {

char* write_real_item(char* out, float value) {
  return real_item_kernel::write_item(out, std::bit_cast<std::uint32_t>(value));
}

}  // namespace textio
