#pragma once
// Money is whole fen (hundredths) in 64 bits; texts are made with integer arithmetic only, so a
// large balance never turns into a rounded float.
#include <cstdint>
#include <string>

// "12.34", "0.05", "-1.20": the amount with two decimals, as "%.2f" of fen / 100 would show it.
std::string formatFen(int64_t fen);
