// The scoped flush-to-zero mode: denormal results become 0 inside the guard
// and the previous mode comes back after it.
#include <gtest/gtest.h>

#include <limits>

#include "engine/DenormalGuard.h"

namespace drums {
namespace {

double halveSmallestNormal()
{
    volatile double smallest = std::numeric_limits<double>::min();
    volatile double half = 0.5;
    return smallest * half;
}

#if defined(__x86_64__) || defined(_M_X64)
TEST(DenormalGuard, FlushesDenormalsOnlyWhileInScope)
{
    ASSERT_GT(halveSmallestNormal(), 0) << "the default mode keeps denormals";
    {
        const DenormalGuard guard;
        EXPECT_EQ(halveSmallestNormal(), 0);
        {
            const DenormalGuard nested;
            EXPECT_EQ(halveSmallestNormal(), 0);
        }
        EXPECT_EQ(halveSmallestNormal(), 0) << "the inner guard restores the outer mode";
    }
    EXPECT_GT(halveSmallestNormal(), 0);
}
#endif

}  // namespace
}  // namespace drums
