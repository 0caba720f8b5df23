/*
 * Builds deferred journal writes for one job window: put keeps files then writes the entry, remove
 * takes the entry out then its files, and both pass through ordered so a stale task is skipped.
 */
#include "JobMoneyWriter.h"

#include "jobs/KeptJobFiles.h"
#include "log.h"

JobMoneyWriter::JobMoneyWriter(std::shared_ptr<MoneyJournal> journal, std::string keptRoot)
    : m_journal(std::move(journal)), m_keptRoot(std::move(keptRoot))
{
}

JobMoneyWriter::Task JobMoneyWriter::ordered(std::function<Fault()> write)
{
    // The ticket is taken when the task is made; the lambda shares m_order by shared_ptr. Example:
    // tasks 1 and 2 are made, 2 runs first and sets written to 2, then 1 finds 1 < 2 and returns
    // Fault::None without writing.
    const uint64_t ticket = ++m_order->made;
    return [order = m_order, ticket, write = std::move(write)] {
        std::lock_guard lock(order->mutex);
        if (ticket < order->written) return Fault::None;
        order->written = ticket;
        return write();
    };
}

JobMoneyWriter::Task JobMoneyWriter::put(MoneyJournal::Entry entry, std::string pcl, std::string pdf, bool firstWrite)
{
    return ordered([journal = m_journal, kept = KeptJobFiles(m_keptRoot), entry = std::move(entry), pcl = std::move(pcl),
                    pdf = std::move(pdf), firstWrite] {
        if (!kept.keep(entry.id, pcl, pdf)) {
            LOG_ERROR("The job's files could not be kept: %s", MoneyJournal::describe(entry).c_str());
            // What was half kept (a full disk) names no entry: it goes.
            if (firstWrite) kept.drop(entry.id);
            return Fault::WriteFailed;
        }
        const MoneyJournal::Written written = journal->put(entry);
        if (!written) {
            LOG_ERROR("The money journal could not be written (%s): %s", MoneyJournal::faultName(written.fault),
                      MoneyJournal::describe(entry).c_str());
            // Files no entry names would only make the next start ask for a login.
            if (firstWrite) kept.drop(entry.id);
        }
        return written.fault;
    });
}

JobMoneyWriter::Task JobMoneyWriter::remove(std::string id, bool keepFiles)
{
    return ordered([journal = m_journal, kept = KeptJobFiles(m_keptRoot), id = std::move(id), keepFiles] {
        const MoneyJournal::Written written = journal->remove(id);
        // Files are dropped only after the entry left the journal; a failed removal keeps them.
        if (!written)
            LOG_ERROR("A settled entry could not be removed from the money journal (%s): %s",
                      MoneyJournal::faultName(written.fault), id.c_str());
        else if (!keepFiles)
            kept.drop(id);
        return written.fault;
    });
}
