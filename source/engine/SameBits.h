// Bit-for-bit equality of doubles and of arrays of doubles: unlike ==, it
// tells +0 from -0, which is what deciding that a computation repeats exactly
// needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace drums {

template <typename Values>
bool sameBits(const Values& a, const Values& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Arrays of doubles word by word, which lets the compiler compare values it
// holds in registers rather than store them for a memory comparison.
template <std::size_t N>
bool sameBits(const std::array<double, N>& a, const std::array<double, N>& b)
{
    std::uint64_t differing = 0;
    for (std::size_t k = 0; k < N; ++k) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, &a[k], sizeof x);
        std::memcpy(&y, &b[k], sizeof y);
        differing |= x ^ y;
    }
    return differing == 0;
}

}  // namespace drums
