#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "PclXlError.h"
#include "PclXlJobSummary.h"
#include "PclXlOutputSink.h"
#include "PclXlReader.h"
#include "PclXlSource.h"

constexpr size_t kPclXlMaxInputName = 123;
constexpr size_t kPclXlDefaultBufferSize = PclXlReader::kDefaultBufferSize;

// Walks the named PCL XL file ("stdin" for standard input; "<name>" is looked for
// in the include folders, "\"name\"" loses its quotes). Success is the sink's error
// count being 0: then the statistics lines went to the sink and the summary is
// filled. On an error the reason goes to the log and the summary is left empty.
void disassemblePclXl(PclXlOutputSink& sink, const std::string& inputName,
                      const std::vector<std::string>& includeFolders, PclXlJobSummary& summary,
                      size_t bufferSize = kPclXlDefaultBufferSize);

// The same walk over any source; `inputName` only labels the statistics.
void disassemblePclXl(PclXlOutputSink& sink, PclXlSource& source, const std::string& inputName,
                      PclXlJobSummary& summary, size_t bufferSize = kPclXlDefaultBufferSize);
