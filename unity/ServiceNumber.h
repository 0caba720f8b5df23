#pragma once
// Order and trade numbers come from the service and go into the journal, the log and windows:
// only a short run of printable ASCII is taken as one, so none can reorder or break what it stands in.
#include <string>

namespace servicenumber {

constexpr size_t kMaxLength = 64;

// True for 1..kMaxLength characters, each from '!' to '~'.
bool valid(const std::string& number);

}  // namespace servicenumber
