#pragma once
#include <string>

// The folder of the running program, without a trailing slash.
std::string getExeDir();

// Removes the folder with everything in it (symlinks inside are removed, not followed).
// False when the folder cannot be listed or something stays behind.
bool deleteDirectory(const std::string& path);

// The operating system's name from os-release; "" when it cannot be read.
std::string getOsName();
