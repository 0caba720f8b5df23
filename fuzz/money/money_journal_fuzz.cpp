// The money journal as a start finds it: the input is the journal file and, behind the first NUL,
// a record of the older kind (config/unsettled-PROGRAM.json) it takes in; the first byte picks the
// program whose entries are read. Whatever the files hold, the read gives entries of that program
// and user only, or says the journal was damaged and sets it aside; then a change is written over
// what was read and reads back.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "MoneyJournal.h"
#include "Files.h"
#include "RunFolder.h"

namespace {

const char* const kPrograms[] = {MoneyJournal::kVrkMonitor, MoneyJournal::kCloudprint, MoneyJournal::kQvrdriver};
const char* const kUser = "7";

struct Files {
    std::string home;
    std::string config;  // the data folder's config/
};

const Files& files()
{
    static const Files* f = [] {
        auto* f = new Files;
        f->home = fuzzsupport::runFolder("money_journal_fuzz");
        // The journal and the older records live in the data folder: this run's own.
        setenv("XDG_DATA_HOME", f->home.c_str(), 1);
        f->config = f->home + "/VrkTech/VrkMonitor/config";
        return f;
    }();
    return *f;
}

void write(const std::string& path, const std::string& content)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    fuzzsupport::writeFile(path, content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string program = kPrograms[data[0] % 3];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nul = input.find('\0');
    files();
    MoneyJournal journal(MoneyJournal::defaultPath());
    write(MoneyJournal::defaultPath(), input.substr(0, nul));
    if (nul != std::string::npos) write(files().config + "/unsettled-" + program + ".json", input.substr(nul + 1));

    const MoneyJournal::Read read = journal.entriesOf(program, kUser);
    for (const MoneyJournal::Entry& e : read.entries) {
        if (e.program != program || e.user != kUser) std::abort();
        (void)MoneyJournal::describe(e);
    }
    (void)MoneyJournal::notice(read.entries);
    (void)read.damagedText();

    // A change over what was read: written, read back, removed.
    MoneyJournal::Entry entry;
    entry.id = MoneyJournal::newId();
    entry.program = program;
    entry.user = kUser;
    entry.state = static_cast<MoneyJournal::State>(data[0] / 3 % 6);
    entry.what = "fuzz";
    entry.amountFen = data[0];
    if (journal.put(entry)) {
        const std::optional<MoneyJournal::Entry> back = journal.get(entry.id);
        if (!back || back->state != entry.state || back->amountFen != entry.amountFen) std::abort();
        if (!journal.remove(entry.id) || journal.get(entry.id)) std::abort();
    }
    fuzzsupport::emptyFolder(files().config);
    return 0;
}
