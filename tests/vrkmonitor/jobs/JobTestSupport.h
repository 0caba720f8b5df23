#pragma once
// Pieces the job-pipeline suites share: a gateway that runs its tasks at once and records the
// message boxes, a queue that records what it was given, a clock whose sleeps take no time,
// small PCL XL job files, and a money-journal entry of the monitor.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MThreadQueue.h"
#include "MoneyJournal.h"
#include "core/PrintJobInfo.h"
#include "core/UiGateway.h"
#include "toolkit.h"

class ScriptedGateway : public UiGateway {
public:
    struct Message {
        std::string title, text;
        MsgIcon icon;
        bool waited = true;  // false: posted, nobody waited for the answer
    };

    // A box shown and waited for stays open until the gateway closes, as if nobody clicked.
    std::atomic<bool> holdBoxes{false};

    bool invoke(std::function<void()> task) override
    {
        if (m_closed) return false;
        task();
        return true;
    }
    void close() override
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    bool isClosed() const override { return m_closed; }
    MsgResult showMessage(const std::string& title, const std::string& text, MsgButtons, MsgIcon icon) override
    {
        std::unique_lock lock(m_mutex);
        m_messages.push_back({title, text, icon});
        m_changed.wait(lock, [this] { return !holdBoxes || m_closed; });
        return m_closed ? MsgResult::Closed : MsgResult::Ok;
    }
    void postMessage(const std::string& title, const std::string& text, MsgIcon icon) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back({title, text, icon, false});
    }
    std::vector<Message> messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    std::atomic<bool> m_closed{false};
    std::condition_variable m_changed;
    std::mutex m_mutex;
    std::vector<Message> m_messages;
};

// Waits until the condition holds; the real-time cap only ends a wait that would never end.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds cap = std::chrono::seconds(60))
{
    const auto until = std::chrono::steady_clock::now() + cap;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        MThread::msleep(5);
    }
    return true;
}

// A queue whose process keeps every record it gets, in order.
class RecordingQueue : public MThreadQueue<PrintJobPtr> {
public:
    ~RecordingQueue() override { stopAndWait(); }
    std::vector<PrintJobPtr> records()
    {
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    // Waits until count records arrived.
    bool waitFor(size_t count)
    {
        return waitUntil([&] { return records().size() >= count; });
    }

protected:
    int process(PrintJobPtr& job) override
    {
        std::lock_guard lock(m_mutex);
        m_records.push_back(job);
        return 0;
    }

private:
    std::mutex m_mutex;
    std::vector<PrintJobPtr> m_records;
};

// Time moves only when someone sleeps.
struct FakeTime {
    std::atomic<long long> nowMs{0};
    std::atomic<long long> sleptMs{0};
    WaitClock clock()
    {
        return {[this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); },
                [this](std::chrono::milliseconds d) {
                    nowMs += d.count();
                    sleptMs += d.count();
                    std::this_thread::sleep_for(std::chrono::microseconds(200));  // no busy loop
                }};
    }
};

// A job file as the printer's driver writes it: PJL header lines, then a PCL XL stream.
struct PxlJob {
    std::vector<std::string> pjl = {"@PJL JOB NAME=\"doc\"\n", "@PJL XJAFILENAME=\"doc.pdf\"\n"};
    int sessions = 1;
    int pagesPerSession = 1;
    bool color = false;
    bool customSize = false;

    std::string bytes() const
    {
        std::string out = "\x1b%-12345X";
        for (const auto& line : pjl) out += line;
        out += "@PJL ENTER LANGUAGE=PCLXL\n) HP-PCL XL;2;0;Comment\n";
        const std::string beginSession("\xd1\x58\x02\x58\x02\xf8\x89\xc0\x00\xf8\x86\xc0\x03\xf8\x8f\x41", 16);
        const std::string colorSpace = color ? std::string("\xc0\x02\xf8\x03\x6a", 5) : std::string("\xc0\x01\xf8\x03\x6a", 5);
        const std::string media = customSize ? std::string("\xd1\x9a\x0b\x68\x10\xf8\x2f\xc0\x02\xf8\x30", 11)
                                             : std::string("\xc0\x02\xf8\x25", 4);
        for (int s = 0; s < sessions; ++s) {
            out += beginSession;
            for (int p = 0; p < pagesPerSession; ++p)
                out += std::string("\xc0\x00\xf8\x28", 4) + media + "\x43" + colorSpace + "\x44";
            out += "\x42";
        }
        return out + "\x1b%-12345X";
    }
};

// An entry of the monitor as the job window leaves it.
inline MoneyJournal::Entry monitorEntry(const std::string& id, const std::string& user, MoneyJournal::State state,
                                        const std::string& order = "")
{
    MoneyJournal::Entry e;
    e.id = id;
    e.program = MoneyJournal::kVrkMonitor;
    e.user = user;
    e.state = state;
    e.order = order;
    return e;
}
