#pragma once
// The notice at the first login after an end of the program that left money in doubt: what was in
// doubt, under which numbers, and to check on the phone. Shown once per entry, then forgotten.
#include <string>

#include "core/OpenPayments.h"

class UnsettledNotice {
public:
    // Takes the user's entries from the record and shows them in a modal box; the text shown,
    // "" when there was nothing for this user.
    static std::string showFor(const std::string& userId, const std::string& recordPath = OpenPayments::recordPath());
};
