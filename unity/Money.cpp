#include "Money.h"

std::string formatFen(int64_t fen)
{
    // Work on the magnitude as unsigned so INT64_MIN has one too.
    const bool negative = fen < 0;
    const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(fen) : static_cast<uint64_t>(fen);
    const uint64_t cents = magnitude % 100;
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += '.';
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
    return text;
}
