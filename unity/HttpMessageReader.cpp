/*
 * Collects one request across append calls. append drops the empty lines before the request line,
 * appends the rest to m_raw, checks line ends and the request line as they arrive, and judges the
 * head once CRLF CRLF appears. From then on m_wanted, the request's whole size, decides
 * completion. The first state other than Reading stays, and take hands over the parsed head with
 * the body.
 */
#include "HttpMessageReader.h"

#include <algorithm>

HttpMessageReader::HttpMessageReader(size_t maxBodyBytes) : m_maxBody(maxBodyBytes) {}

HttpMessageReader::State HttpMessageReader::append(const char* data, size_t size)
{
    // Once an outcome is set, later bytes are ignored and that same state comes back.
    if (m_state != State::Reading) return m_state;
    // This runs only while nothing is kept yet; skipEmptyLines moves data and size past the empty
    // lines, so a piece of only CRLFs leaves m_raw empty and the next piece is skipped the same
    // way.
    if (m_raw.empty() && !skipEmptyLines(data, size)) return m_state = State::BadRequest;
    m_raw.append(data, size);
    if (m_wanted == 0) {
        // Backing up three bytes finds a CRLF CRLF split over pieces, such as a piece ending in CR
        // LF CR followed by one starting with LF.
        size_t from = m_scanned > 3 ? m_scanned - 3 : 0;
        size_t headEnd = m_raw.find("\r\n\r\n", from);
        m_scanned = m_raw.size();
        if (!lineEndsRead(headEnd) || !requestLineRead()) return m_state = State::BadRequest;
        // Without its end in what has come, the head is longer than what has come.
        if (headEnd == std::string::npos)
            return m_state = m_raw.size() >= kMaxHeadBytes ? State::HeadTooLarge : State::Reading;
        if ((m_state = headersRead(headEnd)) != State::Reading) return m_state;
    }
    // This is reached only once the head is known, and m_wanted is then at least 4; bytes past the
    // request's end are cut off. Without a length, m_wanted equals what has arrived, so the
    // request completes at once.
    if (m_raw.size() >= m_wanted) {
        m_raw.resize(m_wanted);
        m_state = State::Complete;
    }
    return m_state;
}

bool HttpMessageReader::skipEmptyLines(const char*& data, size_t& size)
{
    for (; size > 0; ++data, --size) {
        if (m_crBefore) {
            if (*data != '\n') {
                m_fault = "a CR without its LF";
                return false;
            }
            m_crBefore = false;
            // Each CRLF pair counts as one skipped empty line, even when the pair was split over
            // two pieces.
            if (++m_emptyLines > kMaxEmptyLinesBefore) {
                m_fault = "too many empty lines before the request line";
                return false;
            }
        } else if (*data == '\r') {
            m_crBefore = true;
        } else {
            return true;
        }
    }
    return true;
}

bool HttpMessageReader::lineEndsRead(size_t headEnd)
{
    // Once the head has ended, the check stops after its empty line, so body bytes are never
    // judged as head.
    size_t to = headEnd == std::string::npos ? m_raw.size() : headEnd + 4;
    // Whether a last CR is bare shows with the next byte.
    if (headEnd == std::string::npos && to > 0 && m_raw[to - 1] == '\r') --to;
    m_fault = lineEndFault(m_raw, m_checked, to);
    // m_checked only moves forward, so each byte is judged once across all pieces.
    m_checked = std::max(m_checked, to);
    return m_fault == nullptr;
}

bool HttpMessageReader::requestLineRead()
{
    if (m_requestLineChecked) return true;
    // Leading empty lines were never kept, so the first CRLF in m_raw ends the request line.
    const size_t lineEnd = m_raw.find("\r\n");
    if (lineEnd == std::string::npos) return true;
    m_requestLineChecked = true;
    m_fault = requestLineFault(std::string_view(m_raw).substr(0, lineEnd));
    return m_fault == nullptr;
}

HttpMessageReader::State HttpMessageReader::headersRead(size_t headEnd)
{
    m_bodyAt = headEnd + 4;
    // A found head may be exactly kMaxHeadBytes long, while append refuses a head still without
    // its end once that many bytes have come.
    if (m_bodyAt > kMaxHeadBytes) return State::HeadTooLarge;
    const std::string head = m_raw.substr(0, m_bodyAt);
    if ((m_fault = headFault(head))) return State::BadRequest;
    if (!isServedMethod(head)) return State::NotImplemented;
    std::string ignored;
    // Only the head is parsed here; take later cuts the body from m_raw.
    parseHttpRequest(head, m_head.path, m_head.query, m_head.headers, ignored);
    m_head.method = head.substr(0, head.find(' '));
    const BodyFraming framing = bodyFramingOf(head);
    long long length = framing.length;
    switch (framing.kind) {
    case BodyFraming::Kind::Ambiguous:
        m_fault = "a body whose end is in doubt";
        return State::BadRequest;
    case BodyFraming::Kind::TransferCoded:
        return State::LengthRequired;
    case BodyFraming::Kind::NoLength:
        // Without a length the request is what has arrived; nothing of it is dropped.
        length = static_cast<long long>(m_raw.size() - m_bodyAt);
        break;
    case BodyFraming::Kind::Length:
        break;
    }
    // The unsigned comparison keeps m_wanted at most m_bodyAt plus the limit. For example, with a
    // limit of 1024, a Content-Length of 2000 gives TooLarge before any body byte is read.
    if (static_cast<unsigned long long>(length) > m_maxBody) return State::TooLarge;
    m_wanted = m_bodyAt + static_cast<size_t>(length);
    return State::Reading;
}

HttpRequest HttpMessageReader::take()
{
    HttpRequest request = std::move(m_head);
    // A request that is not Complete yields its head alone, with an empty body.
    if (m_state == State::Complete) request.body = m_raw.substr(m_bodyAt);
    return request;
}
