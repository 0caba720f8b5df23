/*
 * Opens a PCL XL input and walks it, turning the outcome into a filled summary or a logged error.
 * Both entry points clear the summary first, walk inside a guard that counts an allocation failure
 * as an error, and end in the same report. The sink's error count is what each step checks.
 */
#include "PclXlDisassembler.h"

#include <new>

#include "PclXlContext.h"
#include "PclXlFileSource.h"
#include "log.h"

namespace {

// Drops the first and last character without checking what they are: "<a.pcl>" gives "a.pcl", and
// names shorter than two characters give an empty string.
std::string withoutEnds(const std::string& name) { return name.size() < 2 ? "" : name.substr(1, name.size() - 2); }

bool openInput(PclXlFileSource& file, const std::string& name, const std::vector<std::string>& includeFolders)
{
    if (name == "stdin") {
        file.useStandardInput();
        return true;
    }
    // Each include folder is tried in order and the first that opens wins; if none opens, the
    // input counts as not found.
    if (name.starts_with('<')) {
        for (const std::string& folder : includeFolders)
            if (file.open(folder + "/" + withoutEnds(name))) return true;
        return false;
    }
    return file.open(name.starts_with('"') ? withoutEnds(name) : name);
}

// After a counted error nothing of the walk is handed out; the reason goes to the log.
void concludeWithErrors(const PclXlOutputSink& sink, PclXlJobSummary& summary)
{
    if (sink.errorCount == 0) return;
    // Clears whatever a partly finished walk put in the summary.
    summary = {};
    if (sink.errorCode != 0) LOG_ERROR("%s (code=%d).\n", pclXlErrorText(sink.errorCode), sink.errorCode);
    LOG_ERROR("%d Error(s) Detected During Disassembly.\n", sink.errorCount);
    LOG_ERROR("%s", "No Disassembly Output Generated.  Disassembly Aborted.\n");
}

void walk(PclXlOutputSink& sink, PclXlSource& source, const std::string& inputName, PclXlJobSummary& summary,
          size_t bufferSize)
{
    // Building the context or walking may throw on allocation; that becomes a counted error and
    // finish is skipped.
    try {
        PclXlContext context(sink, source, bufferSize);
        context.walk();
        if (sink.errorCount == 0) context.finish(inputName, summary);
    } catch (const std::bad_alloc&) {
        sink.countError(kPclXlOutOfMemory);
    }
}

}  // namespace

void disassemblePclXl(PclXlOutputSink& sink, PclXlSource& source, const std::string& inputName,
                      PclXlJobSummary& summary, size_t bufferSize)
{
    summary = {};
    walk(sink, source, inputName, summary, bufferSize);
    concludeWithErrors(sink, summary);
}

void disassemblePclXl(PclXlOutputSink& sink, const std::string& inputName,
                      const std::vector<std::string>& includeFolders, PclXlJobSummary& summary, size_t bufferSize)
{
    summary = {};
    PclXlFileSource file;
    if (inputName.size() > kPclXlMaxInputName)
        sink.countError(kPclXlNameTooLong);
    else if (!openInput(file, inputName, includeFolders))
        sink.countError(kPclXlCannotOpenInput);
    else
        walk(sink, file, inputName, summary, bufferSize);
    concludeWithErrors(sink, summary);
}
