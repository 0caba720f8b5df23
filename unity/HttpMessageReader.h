#pragma once
// Collects one HTTP/1.1 request from the bytes a connection delivers, in whatever pieces they
// come: up to the end of the headers, then Content-Length more bytes (without a length, the
// request is what has arrived with its headers). A chunked body is not read, and a head that
// leaves the body's end in doubt is refused, never guessed. The head and the body have limits of
// their own, and a body over its limit is refused as soon as the head announces it. A head that
// another reader could split differently (bare CR or LF, NUL, folds) or a request line outside
// its grammar (a control character or a byte past ASCII in the target) is refused as soon as its
// fault has come. Empty lines before the request line are skipped, a few.
#include <cstddef>
#include <string>

#include "HttpMessage.h"

class HttpMessageReader {
public:
    enum class State { Reading, Complete, TooLarge, HeadTooLarge, BadRequest, LengthRequired, NotImplemented };
    // The request line and headers, up to and with the empty line.
    static constexpr size_t kMaxHeadBytes = 65536;
    // A client may end a body with a line end the length did not count; more than this many
    // empty lines before a request are no client's.
    static constexpr size_t kMaxEmptyLinesBefore = 16;

    explicit HttpMessageReader(size_t maxBodyBytes);

    State append(const char* data, size_t size);
    State state() const { return m_state; }
    bool empty() const { return m_raw.empty(); }
    // The head has come whole; only the body may be missing.
    bool headRead() const { return m_wanted != 0; }
    // The whole request once complete.
    const std::string& raw() const { return m_raw; }
    // Method, path, query and headers once the head has come (headRead()), until take().
    const HttpRequest& head() const { return m_head; }
    // The request split into its parts, once complete; the head was parsed once, when it ended.
    HttpRequest take();
    // Why a BadRequest head was refused.
    const char* fault() const { return m_fault; }

private:
    // Skips the empty lines before the request line; false when they are faulty or too many.
    bool skipEmptyLines(const char*& data, size_t& size);
    State headersRead(size_t headEnd);
    // Checks the line ends of the head that have come; false when one is faulty.
    bool lineEndsRead(size_t headEnd);
    // Checks the request line once it has come whole; false when it is faulty.
    bool requestLineRead();

    size_t m_maxBody;
    std::string m_raw;
    size_t m_scanned = 0;  // where the search for the end of the headers goes on
    size_t m_checked = 0;  // where the check of the head's line ends goes on
    const char* m_fault = nullptr;
    size_t m_emptyLines = 0;  // skipped before the request line
    bool m_crBefore = false;  // a CR before the request line waits for its LF
    bool m_requestLineChecked = false;
    size_t m_wanted = 0;   // the request's whole size, once the headers are known
    size_t m_bodyAt = 0;   // where the body starts, once the headers are known
    HttpRequest m_head;    // path, query and headers, once the headers are known
    State m_state = State::Reading;
};
