#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// An exact fraction, used for frame rates (frames / seconds).
struct URational {
    std::uint32_t numerator;
    std::uint32_t denominator;

    // Marks a rate that could not be determined.
    static const URational Undetermined;
};

// Reduced by the greatest common divisor; a denominator of 0 gives 1/0.
// REQUIRES: not both zero.
URational ReduceFraction(std::uint32_t numerator, std::uint32_t denominator);

// The fraction numerator/denominator reduced, or, when that does not fit 32 bits, the
// closest fraction whose numerator and denominator both do (a best rational
// approximation from the continued fraction). REQUIRES: denominator != 0.
URational ClosestFraction(std::uint64_t numerator, std::uint64_t denominator);

bool IsUndetermined(const URational& value);

// "29.970029970029969 (30000/1001)": %.17g of the quotient, then the fraction.
std::string RationalToString(const URational& value);

} // namespace Ravik
