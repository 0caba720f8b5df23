#pragma once
// What the ratio benchmarks measure besides time: the peak resident memory a piece of work added
// (from /proc/self/status, the peak reset first) and seconds of a steady-clock span.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

class PeakRss {
public:
    // Resets the peak, so what follows is measured alone.
    PeakRss()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        m_before = statusKiB("VmRSS:");
    }
    double addedMiB() const { return static_cast<double>(statusKiB("VmHWM:") - m_before) / 1024.0; }

    static long statusKiB(const char* key)
    {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
        return 0;
    }

private:
    long m_before;
};

inline double secondsOf(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}
