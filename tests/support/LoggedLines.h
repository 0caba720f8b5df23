#pragma once
// The program's log lines while one is alive, from whichever thread writes them.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "log.h"

class LoggedLines {
public:
    LoggedLines()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        levels().clear();
        setLogSink(&LoggedLines::sink);
    }
    ~LoggedLines() { setLogSink(nullptr); }
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;

    // Whether a line holds the text.
    bool any(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        for (const std::string& l : lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    // How many lines of that level ("[ERROR]", "[INFO]" ...) were written.
    size_t countAt(const std::string& level) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return static_cast<size_t>(std::count(levels().begin(), levels().end(), level));
    }

    // The last line that holds the text; empty when none does.
    std::string last(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(mutex());
        for (auto it = lines().rbegin(); it != lines().rend(); ++it)
            if (it->find(part) != std::string::npos) return *it;
        return {};
    }

private:
    static void sink(const char* level, const std::string& message)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(message);
        levels().push_back(level ? level : "");
    }
    static std::vector<std::string>& levels()
    {
        static std::vector<std::string> all;
        return all;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> all;
        return all;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
};
