#include "util/URational.h"

#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <numeric>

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

namespace {

using Wide = unsigned __int128;

// |x/y - p/q| scaled by y: |x q - y p| / q, compared without division as
// |x q1 - y p1| * q2 against |x q2 - y p2| * q1 (x, y < 2^64 and p, q < 2^32: no overflow).
bool IsCloser(std::uint64_t x, std::uint64_t y, URational a, URational b)
{
    const auto error = [x, y](URational r) {
        const Wide left = Wide{x} * r.denominator;
        const Wide right = Wide{y} * r.numerator;
        return left > right ? left - right : right - left;
    };
    return error(a) * b.denominator < error(b) * a.denominator;
}

} // namespace

URational ClosestFraction(std::uint64_t numerator, std::uint64_t denominator)
{
    const std::uint64_t divisor = std::gcd(numerator, denominator);
    std::uint64_t x = numerator / divisor;
    std::uint64_t y = denominator / divisor;
    const std::uint64_t limit = 0xFFFFFFFFu;
    if (x <= limit && y <= limit) {
        return URational{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    }
    // Convergents p/q of x/y: p(k) = a(k) p(k-1) + p(k-2), the same for q, from
    // p(-2)/q(-2) = 0/1 and p(-1)/q(-1) = 1/0, until one leaves the 32-bit range.
    const std::uint64_t originalX = x;
    const std::uint64_t originalY = y;
    std::uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    while (y != 0) {
        const std::uint64_t a = x / y;
        const Wide p2 = Wide{a} * p1 + p0;
        const Wide q2 = Wide{a} * q1 + q0;
        if (p2 > limit || q2 > limit) {
            // The best fraction is the last convergent or the largest semiconvergent
            // (p(k-2) + t p(k-1)) / (q(k-2) + t q(k-1)) that still fits.
            const std::uint64_t tp = p1 == 0 ? a : (limit - p0) / p1;
            const std::uint64_t tq = q1 == 0 ? a : (limit - q0) / q1;
            const std::uint64_t t = tp < tq ? tp : tq;
            const URational convergent{static_cast<std::uint32_t>(p1), static_cast<std::uint32_t>(q1)};
            if (t == 0 || q1 == 0) {
                return t == 0 ? convergent
                              : URational{static_cast<std::uint32_t>(t * p1 + p0), static_cast<std::uint32_t>(t * q1 + q0)};
            }
            const URational semiconvergent{static_cast<std::uint32_t>(t * p1 + p0),
                                           static_cast<std::uint32_t>(t * q1 + q0)};
            return IsCloser(originalX, originalY, semiconvergent, convergent) ? semiconvergent : convergent;
        }
        const std::uint64_t r = x % y;
        x = y;
        y = r;
        p0 = p1;
        q0 = q1;
        p1 = static_cast<std::uint64_t>(p2);
        q1 = static_cast<std::uint64_t>(q2);
    }
    return URational{static_cast<std::uint32_t>(p1), static_cast<std::uint32_t>(q1)}; // not reached: x/y does not fit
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
