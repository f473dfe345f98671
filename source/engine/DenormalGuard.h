// Scoped flush-to-zero and denormals-are-zero: decaying filter and envelope
// states would otherwise turn into denormal numbers, which cost some x86
// processors a hundred times the usual time per operation. The previous mode
// comes back when the guard goes out of scope.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace drums {

// The control bits of the floating-point unit (rounding, flush-to-zero,
// denormals-are-zero), without the sticky exception flags: results computed
// under one mode may be reused only under the same mode.
inline unsigned floatingPointMode()
{
#if defined(__x86_64__) || defined(_M_X64)
    return _mm_getcsr() & ~0x3Fu;
#else
    return 0;
#endif
}

class DenormalGuard {
public:
#if defined(__x86_64__) || defined(_M_X64)
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | flushToZero | denormalsAreZero); }
    ~DenormalGuard() { _mm_setcsr(saved); }
#else
    DenormalGuard() = default;
#endif
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
#if defined(__x86_64__) || defined(_M_X64)
    static constexpr unsigned int flushToZero = 0x8000;      // MXCSR bit 15
    static constexpr unsigned int denormalsAreZero = 0x0040; // MXCSR bit 6
    unsigned int saved;
#endif
};

}  // namespace drums
