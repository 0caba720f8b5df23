#pragma once
// Free helper functions every part of the program leans on.
#include <string>

// Local time as "YYYY-MM-DD HH:MM:SS " (one trailing blank).
std::string getLocalTimeString();
