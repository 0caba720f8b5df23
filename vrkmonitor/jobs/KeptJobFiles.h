#pragma once
// The files of jobs whose money is not settled: kept under the private data folder (kept-jobs/ID,
// 0700, files 0600), one folder per money-journal entry, so neither the job folder's clean-up at
// start nor the clean-up step after a job takes them. They go with their entry.
#include <optional>
#include <string>

#include "MoneyMatter.h"

struct _tagPrintJobInfo;

class KeptJobFiles {
public:
    struct Paths {
        std::string pcl;
        std::string pdf;  // "" when the job had no PDF yet
    };

    explicit KeptJobFiles(std::string root = defaultRoot());
    // <data folder>/kept-jobs
    static std::string defaultRoot();

    // Keeps the job's files under root/id (a link where the file system allows, else a copy);
    // the kept paths, nullopt when the job file could not be kept. Kept already: the same paths.
    std::optional<Paths> keep(const std::string& id, const std::string& pcl, const std::string& pdf) const;
    // The files kept for that entry, found from its id alone (a journal's paths are not trusted):
    // nullopt when the id is not a plain name or no regular job file is kept there.
    std::optional<Paths> filesOf(const std::string& id) const;
    // Removes what is kept for that entry.
    void drop(const std::string& id) const;
    // True when the path lies in a kept folder.
    bool holds(const std::string& path) const;
    // True when files of any entry are kept (a start then resumes them after the login).
    bool any() const;
    // Removes what no entry of the journal names, whatever its name (a write that failed half
    // way, a journal set aside, a kill between keeping and writing, a name no id has), links as
    // links, with one line in the log. Nothing goes while the journal cannot be read. Only at a
    // start, before any window keeps files of its own.
    void dropUnnamed(MoneyJournal& journal) const;

    // The job's send ended: the money matter of its entry hears how, and the entry follows it.
    // Printed, it goes with the kept files (or stays, with them, while another trade of the job
    // is watched); not printed, or maybe printed, it stays with them and the next look of this
    // run reopens the job. Nothing happens for a job without an entry. Returns the matter's words
    // now ("" when no matter heard it).
    static std::string settle(_tagPrintJobInfo& job, MoneyMatter::SendEnd end = MoneyMatter::SendEnd::Whole);

    // An entry this run holds (written by one of its windows, or resumed once): false when it was
    // claimed before, so no later login of this run reopens it a second time. Any thread.
    static bool claim(const std::string& id);
    // Lets a later look of this run take the entry again (a trade still watched, a job not printed).
    static void release(const std::string& id);
    // A trade still watched is told once per run (its window told it already: mark it told).
    static void markWatchTold(const std::string& id);
    static bool firstWatchTelling(const std::string& id);

private:
    std::string folderOf(const std::string& id) const;
    std::string m_root;
};
