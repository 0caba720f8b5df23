#include "HttpMessageReader.h"

#include "HttpMessage.h"

namespace {

// Headers past this are no request this server takes.
constexpr size_t kMaxHeadBytes = 65536;

}  // namespace

HttpMessageReader::HttpMessageReader(size_t maxBodyBytes) : m_maxBody(maxBodyBytes) {}

HttpMessageReader::State HttpMessageReader::append(const char* data, size_t size)
{
    if (m_state != State::Reading) return m_state;
    m_raw.append(data, size);
    if (m_wanted == 0) {
        size_t from = m_scanned > 3 ? m_scanned - 3 : 0;
        size_t headEnd = m_raw.find("\r\n\r\n", from);
        m_scanned = m_raw.size();
        if (headEnd == std::string::npos)
            return m_state = m_raw.size() > m_maxBody + kMaxHeadBytes ? State::TooLarge : State::Reading;
        if ((m_state = headersRead(headEnd)) != State::Reading) return m_state;
    }
    if (m_raw.size() >= m_wanted) {
        m_raw.resize(m_wanted);
        m_state = State::Complete;
    }
    return m_state;
}

HttpMessageReader::State HttpMessageReader::headersRead(size_t headEnd)
{
    std::string path, body;
    HttpFields query, headers;
    parseHttpRequest(m_raw.substr(0, headEnd + 4), path, query, headers, body);
    long long length = contentLengthOf(headers);
    if (length == kContentLengthInvalid) return State::BadRequest;
    // Without a length the request is what has arrived; nothing of it is dropped.
    if (length == kContentLengthAbsent) length = static_cast<long long>(m_raw.size() - headEnd - 4);
    if (static_cast<unsigned long long>(length) > m_maxBody) return State::TooLarge;
    m_wanted = headEnd + 4 + static_cast<size_t>(length);
    if (m_wanted > m_maxBody + kMaxHeadBytes) return State::TooLarge;
    return State::Reading;
}
