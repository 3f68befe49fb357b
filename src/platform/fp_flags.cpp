// The processor's sticky floating-point exception flags, the same on every
// host: the standard <cfenv> flags, and on x86 the denormal-operand flag that
// only the MXCSR register keeps.
#include <cfenv>

#include "platform/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define RANGEASC_HAS_DENORMAL_FLAG 1
#endif

namespace platform {

unsigned raised_fp_flags() {
  unsigned flags = 0;
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
  if (raised & FE_INVALID) flags |= fp_invalid;
  if (raised & FE_DIVBYZERO) flags |= fp_divide_by_zero;
  if (raised & FE_OVERFLOW) flags |= fp_overflow;
  if (raised & FE_UNDERFLOW) flags |= fp_underflow;
#ifdef RANGEASC_HAS_DENORMAL_FLAG
  if (_mm_getcsr() & 0x0002u) flags |= fp_denormal;  // MXCSR.DE
#endif
  return flags;
}

void raise_fp_flags(unsigned flags) {
  int raised = 0;
  if (flags & fp_invalid) raised |= FE_INVALID;
  if (flags & fp_divide_by_zero) raised |= FE_DIVBYZERO;
  if (flags & fp_overflow) raised |= FE_OVERFLOW | FE_INEXACT;
  if (flags & fp_underflow) raised |= FE_UNDERFLOW | FE_INEXACT;
  std::feraiseexcept(raised);
}

void clear_fp_flags() {
  std::feclearexcept(FE_ALL_EXCEPT);
#ifdef RANGEASC_HAS_DENORMAL_FLAG
  _mm_setcsr(_mm_getcsr() & ~0x0002u);
#endif
}

}  // namespace platform
