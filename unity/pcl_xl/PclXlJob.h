#pragma once
#include <memory>
#include <string>

#include "PclXlJobSummary.h"

// Measures a caught job file. True when the file was walked without a counted
// error: the holder then owns the summary (a new one when it was empty). On
// false the holder is left as it was and the reason is in the log. A stream
// that stops at an unexpected byte still succeeds with what came before it.
bool parsePclXlFile(const std::string& path, std::unique_ptr<PclXlJobSummary>& holder);
