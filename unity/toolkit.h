#pragma once
// Free helper functions every part of the program leans on. They keep no state between calls
// and may be called from any thread. Narrow text is UTF-8; wide text is UTF-16.
#include <qrencode.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// printf to standard output.
void printToConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Local time as "YYYY-MM-DD HH:MM:SS " (one trailing blank).
std::string getLocalTimeString();

// The text without any occurrence of ch.
std::u16string eraseChar(const std::u16string& text, char16_t ch);

// Without the characters " \n\t\v\r\f" at both ends.
std::string trim(const std::string& text);

std::string uintToString(uint32_t value);
std::string intToString(int32_t value);

// The part after the last '/' or '\'; the whole path when it has neither.
std::string getFileName(const std::string& path);

// Rewrites the file with every occurrence of search replaced, left to right, never overlapping;
// the search goes on after each replaced occurrence. The new content goes to a temporary file in
// the same folder that then replaces the original, so a failure leaves the file as it was. False
// for an empty path or search text and on any failure (a missing file is not created).
constexpr size_t kReplaceBufferSize = size_t{1} << 20;
bool replaceInFile(const std::string& path, const std::string& search, const std::string& replacement,
                   size_t bufferSize = kReplaceBufferSize);

// 16 characters drawn uniformly from 0-9, A-Z and a-z by the system's secure generator.
std::string randomString();
// count characters drawn uniformly from alphabet (1 to 256 characters) by the secure generator;
// "" for an unusable alphabet or when the generator fails.
std::string randomString(size_t count, std::string_view alphabet);

// UTF-8 to UTF-16; four-byte forms become surrogate pairs. Malformed input gives "".
std::u16string utf8ToWide(const std::string& text);
// UTF-16 to UTF-8; surrogate pairs become four-byte forms. Never fails.
std::string wideToUtf8(const std::u16string& text);

// TCP reachability of a dotted IPv4 address within timeoutMs.
bool canConnect(const std::string& ip, uint16_t port, int timeoutMs = 2000);

// writeQrPng results; each failure also prints a line on standard error.
enum QrPngResult {
    kQrPngOk = 0,
    kQrPngFileError = 1,    // the file could not be created
    kQrPngMemoryError = 2,  // no row buffer, or no matrix given
    kQrPngInitError = 3,    // libpng's structures could not be made
    kQrPngWriteError = 4,   // libpng failed while writing (the partial file is removed)
};
// The matrix as a palette PNG: 4 modules of margin, 3x3 pixels per module. "-" is standard output.
int writeQrPng(const QRcode* qrcode, const std::string& path);

// The text after the first key that follows the first anchor, up to the next end marker; "" when
// text, key or end is empty or any of the three is not found.
std::string extractBetween(const std::string& text, const std::string& anchor, const std::string& key,
                           const std::string& end);

// 1, 0 or -1 by three numeric dot-separated fields; otherwise the sign of the plain text comparison.
int compareVersion(const std::string& a, const std::string& b);

// Pieces between delimiters; "" gives no pieces, a trailing delimiter a last empty piece.
std::vector<std::string> split(const std::string& text, char delimiter);

// The system's narrow encoding is UTF-8: bad sequences become U+FFFD, the result ends at the
// first zero character.
std::u16string ansiToWide(const std::string& text);
std::string wideToAnsi(const std::u16string& text);

// Runs the program with its arguments (never through a shell) in the current folder and waits
// up to seconds. True when it ended in time, whatever its exit code; on time-out it goes on
// running and the result is false. Logs the command and any failure.
bool executeCommand(const std::string& program, const std::vector<std::string>& args, int seconds);
// As executeCommand, without a time limit and without the command line in the log. There are
// no windows to hide here, so hide changes nothing.
bool executeCommandW(const std::u16string& program, const std::vector<std::u16string>& args, bool hide);

// Waits until the file exists and its size stayed the same over 500 ms; false after 300 s.
bool waitFileReady(const std::string& path);

// The clock and sleeper waitFileReady runs on, so tests can replace them.
struct WaitClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    static WaitClock system();
};
bool waitFileReady(const std::string& path, const WaitClock& clock);

// Page count of a PDF file; 0 when it cannot be opened (damaged, not a PDF, or needs a password).
int getPdfPageCount(const std::string& path);

// Runs the program, waits up to 1 s (then ends it), and returns up to 8192 bytes of what it wrote
// to standard output and error; "" when it could not be started.
std::string runCommandCapture(const std::string& program, const std::vector<std::string>& args);
