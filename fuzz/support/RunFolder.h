#pragma once
// A private folder for the files a target has to write, one per process (on tmpfs when there is
// one). It is removed when the process exits, so a run leaves nothing behind however many inputs
// it tried; a run that ends on a finding (libFuzzer then skips exit handlers) leaves this one.
#include <string>

namespace fuzzsupport {

// The folder, made on the first call; name goes into its name, so a leftover says whose it is.
const std::string& runFolder(const char* name);

}  // namespace fuzzsupport
