#pragma once
// Money is whole fen (1/100 of the unit) in 64 bits. Sums and products of prices go through
// these checked steps, so an amount beyond the cap is unknown instead of wrapped or rounded.
#include <cstdint>
#include <optional>
#include <string>

namespace money {

// Far beyond any order, far below where 64-bit products could wrap.
inline constexpr int64_t kMaxFen = 100'000'000'000;  // one billion in whole units

using Fen = std::optional<int64_t>;  // nullopt: the amount could not be computed

// a + b and a * b within [0, kMaxFen]; nullopt when an input is unknown or out of range.
Fen add(Fen a, Fen b);
Fen mul(Fen a, Fen b);

// "12.34" for 1234 fen, "-0.05" for -5; integer arithmetic only.
std::string formatFen(int64_t fen);

}  // namespace money

// The panel's callers name it without the namespace.
using money::formatFen;
