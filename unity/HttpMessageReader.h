#pragma once
// Collects one HTTP/1.1 request from the bytes a connection delivers, in whatever pieces they
// come: up to the end of the headers, then Content-Length more bytes (without a length, the
// request is what has arrived with its headers).
#include <cstddef>
#include <string>

class HttpMessageReader {
public:
    enum class State { Reading, Complete, TooLarge, BadRequest };

    explicit HttpMessageReader(size_t maxBodyBytes);

    State append(const char* data, size_t size);
    State state() const { return m_state; }
    bool empty() const { return m_raw.empty(); }
    // The whole request once complete.
    const std::string& raw() const { return m_raw; }
    std::string takeRaw() { return std::move(m_raw); }

private:
    State headersRead(size_t headEnd);

    size_t m_maxBody;
    std::string m_raw;
    size_t m_scanned = 0;  // where the search for the end of the headers goes on
    size_t m_wanted = 0;   // the request's whole size, once the headers are known
    State m_state = State::Reading;
};
