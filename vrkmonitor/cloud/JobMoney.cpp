/*
 * Connects one job window to its MoneyMatter. Window events become matter calls, and run carries
 * out the Actions each call returns in order, then redraws the window. Journal writes and removals
 * go through m_journalAsync, which counts them in a shared Track, so the destructor can delay
 * handing the entry to JobResume until the last write is on disk. Callbacks capture m_alive, a
 * shared flag the destructor clears, so an answer that arrives after the window is gone does not
 * touch it. The matter is created on submit or restored by resumeFrom; the code, charge, pay and
 * paying handlers dereference it unchecked and need one of these to have run first.
 */
#include "JobMoney.h"

#include <ctime>
#include <mutex>

#include "JobResume.h"
#include "jobs/KeptJobFiles.h"
#include "log.h"

using Do = MoneyMatter::Action::Do;

namespace {

int64_t nowSecs()
{
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

// The window's journal writes: how many are out (in the background, and until their answer was
// handled on the GUI thread), and what runs once the last one is on disk after the window ended.
struct JobMoney::Track {
    std::mutex mutex;
    int inBackground = 0;
    int unanswered = 0;  // GUI thread only
    std::function<void()> whenDone;

    // Runs on the worker thread after each write. The call that brings the count to zero moves
    // whenDone out under the lock and runs it outside the lock, so the callback runs at most once
    // and can lock the mutex itself.
    void backgroundDone()
    {
        std::function<void()> then;
        {
            std::lock_guard lock(mutex);
            if (--inBackground == 0) then = std::move(whenDone);
        }
        if (then) then();
    }
    // Runs then at once when nothing is out, else after the last write.
    void afterWrites(std::function<void()> then)
    {
        {
            std::lock_guard lock(mutex);
            // Only one pending callback is kept; a second call while writes are out replaces the
            // first.
            if (inBackground > 0) {
                whenDone = std::move(then);
                return;
            }
        }
        // With nothing out, the callback runs on the caller's thread, which here is the
        // destructor's.
        then();
    }
};

JobMoney::JobMoney(std::shared_ptr<MoneyJournal> journal, std::string keptRoot, std::string userId, PrintJobPtr job,
                   Async async, ShareApi api, std::string token, Hands& hands)
    : m_userId(std::move(userId)),
      m_job(std::move(job)),
      m_async(std::move(async)),
      m_track(std::make_shared<Track>()),
      m_journalAsync([inner = m_async, track = m_track](std::function<void()> work, std::function<void()> done) {
          {
              // The count rises before the work is queued, so a destructor that runs before the
              // work starts still sees the write as out.
              std::lock_guard lock(track->mutex);
              ++track->inBackground;
          }
          ++track->unanswered;
          inner(
              [track, work = std::move(work)] {
                  // backgroundDone runs right after the work on the worker thread, not after done,
                  // so the destructor's follow-up waits for the disk, not for the GUI answer.
                  work();
                  track->backgroundDone();
              },
              [track, done = std::move(done)] {
                  // The decrement comes before done runs, so inside done the write no longer
                  // counts for waiting() and writing().
                  --track->unanswered;
                  if (done) done();
              });
      }),
      m_api(std::move(api)),
      m_token(std::move(token)),
      m_hands(hands),
      m_keptRoot(std::move(keptRoot))
{
    // Without a journal m_writer stays empty, and write() reports journalWritten at once.
    if (journal) m_writer.emplace(std::move(journal), m_keptRoot);
}

// After m_alive is cleared, pending callbacks do nothing and carryOut only writes, removes and
// logs. m_leaving also queues tells and suppresses Close, so closeRequested's actions cannot reach
// the dying window's Hands.
JobMoney::~JobMoney()
{
    *m_alive = false;
    m_leaving = true;
    // A job going on to the printer is the send step's to settle.
    if (!m_matter || m_handedOver) return;
    // The window ends: the matter hears it (its open trades are asked by the look from now on).
    if (!m_matter->windowClosed() && !m_matter->asking()) run(m_matter->closeRequested());
    // Boxes still on screen are handed on first, then the tells that were never shown.
    std::vector<JobResume::Told> boxes;
    for (const auto& [id, words] : m_boxes) boxes.push_back({id, words});
    for (const auto& [id, words] : m_unshown) boxes.push_back({id, words});
    // The entry, as the last write left it, goes to the look; a reopened job's files kept for a
    // window that no longer prints go.
    const bool stays = m_inJournal;
    // stays and filesLeft are both fixed from m_inJournal, so at most one holds. filesLeft covers
    // a resumed job whose entry was removed during this window.
    const bool filesLeft = m_resumed && !m_inJournal;
    // The lambda copies all it uses, because it may run on the worker thread after this object is
    // destroyed.
    m_track->afterWrites([id = m_id, stays, filesLeft, kept = KeptJobFiles(m_keptRoot), boxes = std::move(boxes)] {
        if (filesLeft) kept.drop(id);
        // An entry that stays is taken over with the boxes; otherwise the claim made by write or
        // resumeFrom is released.
        if (stays) return JobResume::takeOver(id, boxes);
        KeptJobFiles::release(id);
    });
}

MoneyMatter& JobMoney::ensureMatter()
{
    // The matter is made once, and later submits reuse it, so its trades and entry id persist
    // across submits.
    if (!m_matter) {
        if (m_id.empty()) m_id = MoneyJournal::newId();
        m_matter.emplace(MoneyMatter::Kind::Job, m_id, MoneyJournal::kVrkMonitor, m_userId, m_job->strOrderId);
    }
    return *m_matter;
}

Json::Value JobMoney::payload() const
{
    JobMoneyEntry parts;
    if (const CompanyInfo* a = m_account ? m_account() : nullptr) {
        parts.account = *a;
        // The account is copied without its device lists; the chosen printer goes in separately as
        // device.
        parts.account.vecDevices.clear();
        parts.account.mapDeviceIndex.clear();
    }
    if (printDevice) parts.device = *printDevice;
    parts.query.orderId = m_job->strOrderId;
    parts.query.printType = m_job->nType;
    parts.query.documentId = m_job->strDocumentId;
    if (auto last = code(m_lastCode)) {
        parts.pay = *last;
        // The last code's token and base URL are cleared before it goes into the entry.
        parts.pay->token.clear();
        parts.pay->baseUrl.clear();
        parts.query.payType = last->payType;
    }
    return JobMoneyEntry::toJson(*m_job, parts);
}

// ---- what the matter asks for ----

void JobMoney::run(MoneyMatter::Actions actions)
{
    // Actions run in the order the matter returned them; the redraw follows each batch only while
    // the window lives.
    for (MoneyMatter::Action& a : actions) carryOut(a);
    if (*m_alive) m_hands.redraw();
}

void JobMoney::carryOut(MoneyMatter::Action& a)
{
    // A window that is gone only writes and logs: the look asks and tells from now on.
    const bool gone = !*m_alive;
    switch (a.what) {
        case Do::WriteEntry:
            // Writes and removals go on after the window is gone, so the entry follows the matter
            // to its last state.
            return write(std::move(a.entry));
        case Do::RemoveEntry:
            return remove();
        case Do::AskTrade:
            if (!gone) ask(a.trade);
            return;
        case Do::AskCode:
            if (!gone) m_hands.askCode(a.order, a.payType);
            return;
        case Do::ShowCode:
            if (auto c = code(a.trade); c && !gone) m_hands.showCode(*c);
            return;
        case Do::HideCode:
            if (!gone) m_hands.hideCode();
            return;
        case Do::SendPaying:
            if (!gone) m_hands.sendPaying(a.order, a.trade);
            return;
        case Do::Print:
            // Set even when the window is gone, which makes the destructor leave the entry to the
            // send step.
            m_handedOver = true;
            if (!gone) m_hands.printJob();
            return;
        case Do::Tell:
            // While leaving or being destroyed, tells are queued in m_unshown for the look instead
            // of being shown.
            if (m_leaving) {
                LOG_INFO("Told by the look, the job window is closing: %s", a.words.c_str());
                m_unshown.emplace_back(a.tellId, a.words);
                return;
            }
            m_boxes[a.tellId] = a.words;
            // The box may outlive the window, hence the shared flag. told() then drops the box
            // from m_boxes and reports it to the matter.
            m_hands.tell(a.words, [this, alive = m_alive, id = a.tellId] {
                if (*alive) told(id);
            });
            return;
        case Do::Close:
            if (!m_leaving) m_hands.closeWindow();
            return;
        case Do::Log:
            LOG_INFO("%s", a.words.c_str());
            return;
        default:
            return;  // Say, Offer: the window draws words() and offers(); Reopen: it is open
    }
}

void JobMoney::told(const std::string& tellId)
{
    m_boxes.erase(tellId);
    run(m_matter->told(tellId));
}

void JobMoney::write(MoneyJournal::Entry entry)
{
    // With no writer, the write counts as done at once, inside the current run.
    if (!m_writer) return run(m_matter->journalWritten());
    // Held by this run: no look of it reopens the job a second time.
    KeptJobFiles::claim(entry.id);
    m_job->strMoneyEntry = entry.id;
    // first marks the write that creates the entry. Only a failure of that write rolls back
    // m_inJournal and the job's entry id; a later failed write leaves the entry in place.
    const bool first = !m_inJournal;
    m_inJournal = true;
    const JobMoneyWriter::Task task =
        m_writer->put(std::move(entry), m_job->strPclPath, m_job->hasPdf ? m_job->strPdfPath : std::string(), first);
    // The task is built here and runs in the background; its answer comes back through
    // m_journalAsync, so the write stays counted in m_track until the answer is handled.
    runForResult<MoneyJournal::Fault>(m_journalAsync, [task] { return task(); },
                                      [this, alive = m_alive, first](MoneyJournal::Fault fault) {
                                          if (!*alive) return;
                                          if (fault == MoneyJournal::Fault::None)
                                              return run(m_matter->journalWritten());
                                          if (first) {
                                              m_inJournal = false;
                                              m_job->strMoneyEntry.clear();
                                          }
                                          run(m_matter->journalRefused(fault));
                                      });
}

void JobMoney::remove()
{
    // Both are cleared before the writer check, so even without a journal the destructor no longer
    // treats the entry as staying.
    m_inJournal = false;
    m_job->strMoneyEntry.clear();
    if (!m_writer) return;
    // A reopened job prints from its kept files: they stay while the window may print it.
    m_journalAsync([task = m_writer->remove(m_id, m_resumed)] { task(); }, [] {});
}

void JobMoney::ask(const std::string& trade)
{
    // Polls run on m_async, not m_journalAsync, so waiting(), writing() and the destructor do not
    // count them; an answer that arrives after the window is gone is dropped.
    runForResult<PayPoll>(
        m_async, [api = m_api, token = m_token, trade] { return api.paySee(ShareApi::kPaySee, token, trade); },
        [this, alive = m_alive, trade](PayPoll poll) {
            if (*alive) run(m_matter->pollAnswer(trade, poll.outcome()));
        });
}

// ---- the window's events ----

void JobMoney::orderChanged(const std::string& basis, int64_t amountFen)
{
    // Before the first submit there is no matter, and price changes are not recorded.
    if (m_matter) run(m_matter->orderChanged(basis, amountFen, m_job->strOrderId));
}

void JobMoney::submit(int payType, int64_t amountFen, const std::string& basis)
{
    MoneyMatter& m = ensureMatter();
    // The payload is set before orderChanged and submit, so any entry they write carries the
    // current account, device and order.
    m.setPayload(payload());
    run(m.orderChanged(basis, amountFen, m_job->strOrderId));
    run(m.submit(payType, amountFen));
}

void JobMoney::codeShown(const PayRequest& pay)
{
    // Recorded before setPayload, so payload() puts this code into the entry.
    m_codes[pay.outTradeNo] = pay;
    m_lastCode = pay.outTradeNo;
    m_matter->setPayload(payload());
    run(m_matter->codeShown(pay.outTradeNo, pay.amountFen, pay.payType, nowSecs()));
}

void JobMoney::codeRefused(const std::string& why)
{
    run(m_matter->codeRefused(why));
}

void JobMoney::codeLost(const std::string& why)
{
    run(m_matter->codeLost(why));
    logDoubt(why);
}

void JobMoney::logDoubt(const std::string& why) const
{
    // Logs only when the matter reports NoAnswer for the charge.
    if (m_matter->charge() == MoneyMatter::Charge::NoAnswer)
        LOG_ERROR("Money in doubt: the answer settled nothing (%s): user %s, %s", why.c_str(), m_userId.c_str(),
                  m_matter->describe().c_str());
}

void JobMoney::chargedForCode()
{
    run(m_matter->chargedForCode());
}

void JobMoney::payEnded(const std::string& trade, PayEnd end)
{
    // A paid end is passed as the poll answer Done, with no pay-window closing.
    if (end == PayEnd::Paid) return run(m_matter->pollAnswer(trade, PayingAnswer::Outcome::Done));
    // The window's last poll, made as it closed, is the one more ask the matter wants.
    MoneyMatter::Actions closed = m_matter->payWindowClosed();
    // Only the AskTrade for this trade is removed; asks for other trades run as returned.
    std::erase_if(closed, [&](const MoneyMatter::Action& a) { return a.what == Do::AskTrade && a.trade == trade; });
    run(std::move(closed));
    // Unpaid becomes Refused; any end other than Paid and Unpaid becomes Unknown.
    run(m_matter->pollAnswer(trade,
                             end == PayEnd::Unpaid ? PayingAnswer::Outcome::Refused : PayingAnswer::Outcome::Unknown));
}

void JobMoney::payingAnswer(PayingAnswer::Outcome outcome, const std::string& why)
{
    run(m_matter->payingAnswer(outcome, {}, why));
    // Only an Unknown outcome is checked, and logDoubt logs only if the charge reads NoAnswer.
    if (outcome == PayingAnswer::Outcome::Unknown) logDoubt(why);
}

bool JobMoney::offered(Choice choice) const
{
    // Before any matter exists only Pay counts as offered, though choose still ignores it until a
    // submit made the matter.
    if (!m_matter) return choice == Choice::Pay;
    const std::vector<Choice> offers = m_matter->offers();
    return std::find(offers.begin(), offers.end(), choice) != offers.end();
}

void JobMoney::choose(Choice choice)
{
    if (m_matter && offered(choice)) run(m_matter->choose(choice));
}

void JobMoney::leave()
{
    if (!m_matter) return;
    // Set before closeRequested, so the tells it produces queue for the look instead of opening
    // boxes.
    m_leaving = true;
    LOG_ERROR("The user left the job window with money owed: user %s, %s", m_userId.c_str(),
              m_matter->describe().c_str());
    run(m_matter->closeRequested());
    // If the matter answers with a question, CloseAnyway is chosen on the user's behalf, because
    // the user is already leaving.
    if (m_matter->asking()) run(m_matter->choose(Choice::CloseAnyway));
}

bool JobMoney::resumeFrom(const MoneyJournal::Entry& entry)
{
    std::string why;
    std::optional<MoneyMatter> m = MoneyMatter::fromEntry(entry, &why);
    if (!m) {
        LOG_ERROR("The job's entry holds no money to resume (%s): %s", why.c_str(),
                  MoneyJournal::describe(entry).c_str());
        return false;
    }
    m_matter = std::move(m);
    m_id = entry.id;
    // Set before the matter runs, so remove() passes resumed to the writer and the destructor
    // hands on an entry that stays.
    m_resumed = true;
    m_inJournal = true;
    m_job->strMoneyEntry = entry.id;
    KeptJobFiles::claim(entry.id);
    // Only the entry's saved pay code is restored; its token and base URL were cleared when it was
    // saved.
    if (const JobMoneyEntry parts = JobMoneyEntry::fromJson(entry.resume); parts.pay) {
        m_codes[parts.pay->outTradeNo] = *parts.pay;
        m_lastCode = parts.pay->outTradeNo;
    }
    // resumed's actions are carried out before windowOpened is called.
    run(m_matter->resumed(nowSecs()));
    run(m_matter->windowOpened());
    return true;
}

void JobMoney::tick(int64_t now)
{
    // The matter's tick runs only when dueToAsk allows it, so the window can call this as often as
    // it likes.
    if (m_matter && m_matter->dueToAsk(now)) run(m_matter->tick(now));
}

// ---- state ----

bool JobMoney::waiting() const
{
    // Counts journal answers not yet handled as well as what the matter itself waits for;
    // writing() counts only the former.
    return m_track->unanswered > 0 || (m_matter && m_matter->waiting());
}

bool JobMoney::writing() const
{
    return m_track->unanswered > 0;
}

std::string JobMoney::closeQuestion() const
{
    if (!m_matter) return {};
    // Asked of a copy: the question is the matter's, the real one hears it only when the user
    // leaves anyway.
    MoneyMatter probe = *m_matter;
    // The copy's actions are discarded, so nothing is written, shown or polled.
    probe.closeRequested();
    return probe.asking() ? probe.words() : std::string();
}

std::optional<PayRequest> JobMoney::code(const std::string& trade) const
{
    const auto found = m_codes.find(trade);
    // An unknown trade, including the empty one used before any code was shown, gives nullopt.
    if (found == m_codes.end()) return std::nullopt;
    return found->second;
}
