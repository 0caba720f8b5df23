#pragma once
#include <cstdint>

// Error codes of the PCL XL walk (the vocabulary is shared with the assembler side,
// so most codes are never raised here).
enum PclXlError : uint16_t {
    kPclXlNoError = 0,
    kPclXlCannotOpenInput = 1,
    kPclXlReadFailed = 5,
    kPclXlExpectedOperator = 6,
    kPclXlExpectedAttribute = 7,
    kPclXlOutOfMemory = 17,
    kPclXlNameTooLong = 26,
    kPclXlMissingSymbol = 34,
    kPclXlBeyondEnd = 35,
    kPclXlBadArrayLength = 36,
    kPclXlTooManyElements = 44,
};

// The message text of an error code; unknown codes give a fixed "undefined" text.
const char* pclXlErrorText(int code);
