#include "util/URational.h"

#include <boost/lexical_cast.hpp>

#include <cstdio>

namespace Ravik {

const URational URational::Undetermined = {4294967295u, 4294967295u};

URational ReduceFraction(std::uint32_t numerator, std::uint32_t denominator)
{
    std::uint32_t c = numerator;
    std::uint32_t d = denominator;
    while (d != 0) {
        const std::uint32_t r = c % d;
        c = d;
        d = r;
    }
    if (c == 0) {
        return URational{0, 0}; // both zero: nothing to divide by
    }
    return URational{numerator / c, denominator / c};
}

bool IsUndetermined(const URational& value)
{
    return value.numerator == URational::Undetermined.numerator
        && value.denominator == URational::Undetermined.denominator;
}

std::string RationalToString(const URational& value)
{
    const double quotient = static_cast<double>(value.numerator) / static_cast<double>(value.denominator);
    // snprintf follows the C locale, which the program never changes: '.' and no grouping.
    char decimal[64];
    std::snprintf(decimal, sizeof decimal, "%.17g", quotient);
    return std::string(decimal) + " (" + boost::lexical_cast<std::string>(value.numerator) + "/"
        + boost::lexical_cast<std::string>(value.denominator) + ")";
}

} // namespace Ravik
