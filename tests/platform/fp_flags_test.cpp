// The sticky floating-point flags the note at an orderly stop reads.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(Platform, FloatingPointFlagsAreReadAndCleared) {
  platform::clear_fp_flags();
  EXPECT_EQ(platform::raised_fp_flags(), 0u);
  volatile float zero = 0.0f;
  volatile float one = 1.0f;
  volatile float quotient = one / zero;
  (void)quotient;
  EXPECT_TRUE(platform::raised_fp_flags() & platform::fp_divide_by_zero);
  platform::clear_fp_flags();
  EXPECT_EQ(platform::raised_fp_flags(), 0u);
}

}  // namespace
