#pragma once
#include <string_view>

// Compares two signatures without leaking, through timing, how many leading characters match.
bool constantTimeEquals(std::string_view a, std::string_view b);
