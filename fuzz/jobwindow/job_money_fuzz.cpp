// The job window's money (JobMoney) driven as the window drives it: the print button is the
// matter's main offer, the second button its other way, the close question, the pay window's end,
// the service's answers to the code and paying requests, the journal writes landing (or not, at a
// kill), a start that reopens the job, the clock. Each input byte is one event (some take the next
// byte as their argument). Beside it runs the service's ledger: which orders it charged and by
// what, which trades the user paid. After every event and at the end the matter's rules are
// checked against that ledger and what the user was shown, never against the matter's own flags:
//  - a code or paying request leaves only once the journal holds the entry;
//  - the job is sent to the printer only for an order the service charged, and once, unless the
//    user chose to print it again;
//  - the words never say "not charged" of an order the service charged;
//  - a choice the matter does not offer changes nothing;
//  - every trade the user paid that did not pay the charge was named in a box the user closed, or
//    its entry is still in the journal.
// The trade polls are real calls to a loopback peer answering as the ledger says.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Alarm.h"
#include "Files.h"
#include "ReplyPeer.h"
#include "RunFolder.h"
#include "cloud/JobMoney.h"
#include "jobs/KeptJobFiles.h"

namespace {

using Choice = MoneyMatter::Choice;
using Outcome = PayingAnswer::Outcome;
const char* const kUser = "7";

struct Setup {
    std::string journal;
    std::string kept;
    std::string pcl;
};

const Setup& setup()
{
    static const Setup* s = [] {
        auto* s = new Setup;
        const std::string dir = fuzzsupport::runFolder("job_money_fuzz");
        s->journal = dir + "/journal/money.json";
        std::filesystem::create_directories(dir + "/journal");
        s->kept = dir + "/kept-jobs";
        s->pcl = fuzzsupport::jobFile(dir);
        ReplyPeer::instance();
        return s;
    }();
    return *s;
}

void fail(const char* rule)
{
    fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
}

// The service: what it charged and what the user paid.
struct Ledger {
    std::map<std::string, std::string> charged;  // order -> "balance" or the trade that paid it
    std::set<std::string> paid;                  // trades the user paid
    std::set<std::string> used() const
    {
        std::set<std::string> u;
        for (const auto& [order, by] : charged) u.insert(by);
        return u;
    }
};

// The answer the peer gives to the poll under way: 0 the ledger's word, 2 none of the service's own.
std::atomic<int> pollWord{0};

class Harness : public JobMoney::Hands {
public:
    Harness(const uint8_t* data, size_t size) : m_data(data), m_size(size)
    {
        m_journal = std::make_shared<MoneyJournal>(setup().journal);
        m_job = std::make_shared<_tagPrintJobInfo>();
        m_job->strPclPath = setup().pcl;
        m_job->strOrderId = "PO1";
        m_job->nType = 1;
        m_now = static_cast<int64_t>(std::time(nullptr));
        open();
    }
    ~Harness()
    {
        m_money.reset();
        m_work.clear();
    }

    void run()
    {
        while (m_at < m_size && !m_printed) {
            step(next());
            check();
        }
        settle();
    }

private:
    struct Work {
        std::function<void()> work;
        std::function<void()> done;
    };
    struct Box {
        std::string words;
        std::function<void()> closed;
    };
    struct Request {
        bool code = false;  // a code request, else a paying one
        std::string order;
        std::string trade;
        int payType = 1;
    };

    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

    void open()
    {
        m_money = std::make_unique<JobMoney>(
            m_journal, setup().kept, kUser, m_job,
            [this](std::function<void()> work, std::function<void()> done) {
                m_work.push_back({std::move(work), std::move(done)});
            },
            ShareApi(ReplyPeer::instance().baseUrl(), 2000), "fuzz-token", *this);
    }

    const MoneyMatter* matter() const { return m_money->matter(); }

    // ---- what the window does for the matter ----
    void askCode(const std::string& order, int payType) override
    {
        entryFirst();
        m_requests.push_back({true, order, {}, payType});
    }
    void sendPaying(const std::string& order, const std::string& trade) override
    {
        entryFirst();
        m_requests.push_back({false, order, trade, 1});
    }
    void showCode(const PayRequest& pay) override
    {
        m_shownCode = pay.outTradeNo;
        if (std::find(m_seen.begin(), m_seen.end(), pay.outTradeNo) == m_seen.end()) m_seen.push_back(pay.outTradeNo);
    }
    void hideCode() override { m_shownCode.clear(); }
    void printJob() override
    {
        const MoneyMatter* m = matter();
        if (!m || !m_ledger.charged.count(m->order())) fail("printed an order the service did not charge");
        if (++m_prints > 1 + m_printAgain) fail("printed twice without the user's yes");
        m_printed = true;
    }
    void tell(const std::string& words, std::function<void()> closed) override
    {
        m_boxes.push_back({words, std::move(closed)});
    }
    void closeWindow() override { m_windowClosed = true; }
    void redraw() override {}

    void entryFirst()
    {
        const MoneyMatter* m = matter();
        if (!m || !m_journal->get(m->id())) fail("a request left before its entry was written");
    }

    // ---- the events ----
    void step(uint8_t op)
    {
        switch (op % 14) {
            case 0:  // the print button
                return click(mainChoice());
            case 1:  // the second button
                return click(sideChoice());
            case 2:  // a background task (a journal write, a poll) ends; a poll may get no answer
                pollWord = next() % 4 == 0 ? 2 : 0;
                return runWork();
            case 3:
                return answerRequest(next());
            case 4:  // the pay window ends
                return payWindowEnds(next());
            case 5:  // the phone pays a code the user was shown; the window does not see it
                if (!m_seen.empty()) m_ledger.paid.insert(m_seen[next() % m_seen.size()]);
                return;
            case 6:
                return closeBox();
            case 7:  // any choice, offered or not
                return anyChoice(static_cast<Choice>(next() % (static_cast<int>(Choice::Ok) + 1)));
            case 8:
                m_now += 10 * (1 + next());
                return m_money->tick(m_now);
            case 9:
                return changeOrder(next());
            case 10:
                return leave();
            case 11:
                return kill(next());
            case 12:  // the whole background at once
                pollWord = 0;
                while (!m_work.empty()) runWork();
                return;
            default:
                return answerRequest(next());
        }
    }

    std::optional<Choice> mainChoice() const
    {
        for (const Choice c : {Choice::UsePayment, Choice::Retry, Choice::PrintAgain, Choice::Pay})
            if (m_money->offered(c)) return c;
        return std::nullopt;
    }
    std::optional<Choice> sideChoice() const
    {
        for (const Choice c : {Choice::CheckLater, Choice::DontPrint})
            if (m_money->offered(c)) return c;
        return std::nullopt;
    }

    void click(std::optional<Choice> choice)
    {
        if (!choice || m_money->waiting()) return;
        if (*choice == Choice::PrintAgain) ++m_printAgain;
        if (*choice != Choice::Pay) return m_money->choose(*choice);
        const int payType = 1 + next() % 3;
        m_money->submit(payType, 300, "order " + m_job->strOrderId);
    }

    // A choice not offered is never sent to the matter: nothing changes.
    void anyChoice(Choice choice)
    {
        if (choice == Choice::Pay) return;
        const MoneyMatter* m = matter();
        if (m_money->offered(choice) || !m) return click(choice);
        const std::string before = m->describe() + "|" + m->words();
        const size_t requests = m_requests.size(), work = m_work.size(), boxes = m_boxes.size();
        m_money->choose(choice);
        if (m->describe() + "|" + m->words() != before || requests != m_requests.size() || work != m_work.size() ||
            boxes != m_boxes.size())
            fail("a choice not offered changed the matter");
    }

    void runWork()
    {
        if (m_work.empty()) return;
        Work w = std::move(m_work.front());
        m_work.pop_front();
        w.work();
        if (w.done) w.done();
    }

    // The service acts on the request (or never got it), then its answer arrives or is cut.
    void answerRequest(uint8_t how)
    {
        if (m_requests.empty()) return;
        const Request r = m_requests.front();
        m_requests.pop_front();
        const bool arrived = how & 1;
        const bool cut = how & 2;
        if (r.code) {
            if (!arrived) return m_money->codeLost("cut");
            // The service may charge the order from the balance instead of giving a code.
            if (how & 4) {
                m_ledger.charged.emplace(r.order, "balance");
                return cut ? m_money->codeLost("cut") : m_money->chargedForCode();
            }
            if (how & 8) return cut ? m_money->codeLost("cut") : m_money->codeRefused("no code");
            if (cut) return m_money->codeLost("cut");
            // A new trade number, or one given before.
            std::string trade = "T" + std::to_string(m_codes.size() + 1);
            if ((how & 16) && !m_codes.empty()) trade = m_codes[(how >> 5) % m_codes.size()];
            if (std::find(m_codes.begin(), m_codes.end(), trade) == m_codes.end()) m_codes.push_back(trade);
            PayRequest pay;
            pay.outTradeNo = trade;
            pay.payType = r.payType;
            pay.amountFen = 300;
            pay.orderId = r.order;
            return m_money->codeShown(pay);
        }
        Outcome outcome = Outcome::Unknown;
        if (arrived) outcome = serve(r, how);
        m_money->payingAnswer(cut ? Outcome::Unknown : outcome, cut || !arrived ? "cut" : "");
    }

    Outcome serve(const Request& r, uint8_t how)
    {
        if (m_ledger.charged.count(r.order)) return Outcome::Done;  // the same order again: no new charge
        if (!r.trade.empty()) {
            if (!m_ledger.paid.count(r.trade) || m_ledger.used().count(r.trade)) return Outcome::Refused;
            m_ledger.charged.emplace(r.order, r.trade);
            return Outcome::Done;
        }
        if (how & 4) return Outcome::Refused;  // the balance is short
        m_ledger.charged.emplace(r.order, "balance");
        return Outcome::Done;
    }

    void payWindowEnds(uint8_t how)
    {
        if (m_shownCode.empty()) return;
        const std::string trade = m_shownCode;
        m_shownCode.clear();
        if (how & 1) m_ledger.paid.insert(trade);
        PayEnd end = m_ledger.paid.count(trade) ? PayEnd::Paid : PayEnd::Unpaid;
        if (how & 2) end = PayEnd::Unknown;  // its last poll got no answer
        m_money->payEnded(trade, end);
    }

    void closeBox()
    {
        if (m_boxes.empty()) return;
        Box box = std::move(m_boxes.front());
        m_boxes.pop_front();
        m_closedWords += box.words + "\n";
        if (box.closed) box.closed();
    }

    // The window prices the order again (a printer, an account): a new order number while nothing
    // may have moved.
    void changeOrder(uint8_t how)
    {
        const MoneyMatter* m = matter();
        if (m && m->orderFixed()) return;
        m_job->strOrderId = "PO" + std::to_string(2 + how % 4);
        m_money->orderChanged("order " + m_job->strOrderId + " printer " + std::to_string(how % 2),
                              300 + how % 2 * 100);
    }

    // The close question answered Yes: the window ends; what it handed on is resumed in a new one.
    void leave()
    {
        if (!matter()) return;
        m_money->leave();
        reopen(true);
    }

    // kill -9: the writes under way land or not, requests out reach the service or not, boxes on
    // screen were never closed. The next start reopens the job from the journal.
    void kill(uint8_t how)
    {
        if (!matter()) return;
        if (how & 1)
            while (!m_work.empty()) runWork();
        for (const Request& r : m_requests)
            if (!r.code && (how & 2)) serve(r, 0);
        reopen(false);
    }

    void reopen(bool landed)
    {
        const std::string id = matter()->id();
        if (landed)
            while (!m_work.empty()) runWork();
        m_money.reset();
        m_work.clear();
        m_requests.clear();
        m_boxes.clear();
        m_shownCode.clear();
        m_windowClosed = false;
        m_job->strMoneyEntry.clear();
        open();
        if (const std::optional<MoneyJournal::Entry> e = m_journal->get(id)) {
            m_money->resumeFrom(*e);
            if (const MoneyMatter* m = matter()) m_job->strOrderId = m->order();
        }
    }

    // ---- the rules ----
    void check()
    {
        const MoneyMatter* m = matter();
        if (!m) return;
        const std::string words = m->words() + m->reopenedWords();
        if (m_ledger.charged.count(m->order()) && words.find("未扣费") != std::string::npos)
            fail("said not charged of an order the service charged");
    }

    // The end: every trade the user paid that did not pay the charge was named in a box the user
    // closed, or its entry is still in the journal (watched, told at the next start).
    void settle()
    {
        const MoneyMatter* m = matter();
        if (!m || m_printed) return;
        while (!m_work.empty()) runWork();
        const std::set<std::string> used = m_ledger.used();
        const std::optional<MoneyJournal::Entry> entry = m_journal->get(m->id());
        for (const std::string& trade : m_ledger.paid) {
            if (used.count(trade)) continue;
            if (m_closedWords.find(trade) != std::string::npos) continue;
            if (entry && MoneyJournal::describe(*entry).find(trade) != std::string::npos) continue;
            if (entry && entry->trade == trade) continue;
            if (entry && entry->resume.toStyledString().find(trade) != std::string::npos) continue;
            fail("a paid trade that did not pay the charge was neither told nor kept");
        }
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    std::shared_ptr<MoneyJournal> m_journal;
    PrintJobPtr m_job;
    std::unique_ptr<JobMoney> m_money;
    std::deque<Work> m_work;
    std::deque<Request> m_requests;
    std::deque<Box> m_boxes;
    std::vector<std::string> m_codes;  // trade numbers the service gave
    std::vector<std::string> m_seen;   // those the user was shown (only these can be paid)
    std::string m_shownCode;
    std::string m_closedWords;
    Ledger m_ledger;
    int64_t m_now = 0;
    int m_prints = 0;
    int m_printAgain = 0;
    bool m_printed = false;
    bool m_windowClosed = false;

public:
    const Ledger& ledger() const { return m_ledger; }
};

const Ledger* current = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::alarmToFuzzingThread();
    setup();
    std::error_code ec;
    std::filesystem::remove(setup().journal, ec);
    {
        Harness h(data, size);
        current = &h.ledger();
        // The poll's answer is the ledger's word about the trade asked.
        ReplyPeer::instance().answer([](const fakes::RecordedRequest& r, size_t) {
            const std::string trade = r.param("out_trade_no");
            if (pollWord == 2) return fakes::Reply::htmlError();
            if (current && current->paid.count(trade)) return fakes::Reply::refused(0, "支付成功");
            return fakes::Reply::refused(1, "未支付");
        });
        h.run();
        current = nullptr;
    }
    std::filesystem::remove(setup().journal, ec);
    std::filesystem::remove_all(setup().kept, ec);
    return 0;
}
