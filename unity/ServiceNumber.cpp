/*
 * Accepts a service number only when it is non-empty, short enough, and printable ASCII without
 * spaces.
 */
#include "ServiceNumber.h"

#include <algorithm>

namespace servicenumber {

bool valid(const std::string& number)
{
    return !number.empty() && number.size() <= kMaxLength &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '!' && c <= '~'; });
}

}  // namespace servicenumber
