// Bit-for-bit equality of doubles and of arrays of doubles: unlike ==, it
// tells +0 from -0, which is what deciding that a computation repeats exactly
// needs.
#pragma once

#include <cstring>

namespace drums {

template <typename Values>
bool sameBits(const Values& a, const Values& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace drums
