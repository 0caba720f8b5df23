#pragma once
// Small file and text helpers of the targets: a target that fails to write its own file ends the
// run (std::abort), as that is no finding in the code under test.
#include <string>
#include <vector>

namespace fuzzsupport {

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
// Removes what the folder holds, keeping the folder.
void emptyFolder(const std::string& folder);
// The job file (a PJL start) the kept or sent jobs of a run print, written into folder.
std::string jobFile(const std::string& folder);
// The text cut at its NUL bytes: one piece more than there are NULs.
std::vector<std::string> splitAtNul(const std::string& text);
// Every occurrence of from replaced by to, left to right: what a rewrite pass must give in memory.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);

}  // namespace fuzzsupport
