// Test support shared with the fuzz targets: a text target that keeps every
// byte handed on, so a record can be compared with what it should be.
#pragma once

#include <cstddef>
#include <string>

#include "textio/text_record.h"

namespace testing_support {

// Blocks smaller than a long record make records cross block edges.
class memory_target final : public textio::text_target {
 public:
  explicit memory_target(std::size_t block_size = 64)
      : text_target(block_size, textio::hand_on::whole_blocks) {}
  std::string bytes() {
    flush();
    return received_;
  }

 protected:
  void drain(const char* data, std::size_t size) override { received_.append(data, size); }

 private:
  std::string received_;
};

}  // namespace testing_support
