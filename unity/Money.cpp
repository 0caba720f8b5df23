/*
 * Checked fen arithmetic: add and mul refuse unknown or out-of-range inputs and results, and
 * formatFen prints a signed amount with two decimals.
 */
#include "Money.h"

#include <cstdio>

namespace money {

namespace {

bool inRange(int64_t v)
{
    return v >= 0 && v <= kMaxFen;
}

}  // namespace

Fen add(Fen a, Fen b)
{
    if (!a || !b || !inRange(*a) || !inRange(*b)) return std::nullopt;
    // Both inputs are at most 1e11, so the sum cannot overflow before its range check.
    const int64_t sum = *a + *b;
    return inRange(sum) ? Fen(sum) : std::nullopt;
}

Fen mul(Fen a, Fen b)
{
    if (!a || !b || !inRange(*a) || !inRange(*b)) return std::nullopt;
    // Example: a = 1000 and b = 100000001 exceed kMaxFen / 1000 = 100000000, so the result is
    // nullopt.
    if (*a != 0 && *b > kMaxFen / *a) return std::nullopt;
    return *a * *b;
}

std::string formatFen(int64_t fen)
{
    const bool negative = fen < 0;
    // Magnitude in unsigned arithmetic, so INT64_MIN formats too.
    const uint64_t abs = negative ? 0 - static_cast<uint64_t>(fen) : static_cast<uint64_t>(fen);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "", static_cast<unsigned long long>(abs / 100),
                  static_cast<unsigned long long>(abs % 100));
    return buf;
}

}  // namespace money
