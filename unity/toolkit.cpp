/*
 * Implements the stateless helpers declared in toolkit.h over POSIX calls, libpng and the platform
 * library. replaceInFile streams the file through streamReplace into a temporary file beside it,
 * copies owner and mode onto that file and swaps it into place. writeQrPng draws a qrencode matrix
 * row by row into a 1-bit palette PNG through writePng. The command runners share runAndWait,
 * which logs failures with arguments masked by argumentText, and waitFileReady polls fileSize on a
 * replaceable clock.
 */
#include "toolkit.h"

#include <fcntl.h>
#include <png.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>

#include "log.h"
#include "platform/FileIo.h"
#include "platform/Net.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"

namespace {

// ---- small text helpers ----

int sign(int v)
{
    // Maps any int to -1, 0 or 1, because std::string::compare may return any magnitude.
    return (v > 0) - (v < 0);
}

// The leading integer of a text as C's atoi reads it, clamped to int.
int leadingInt(const std::string& text)
{
    // strtol stops at the first non-digit and saturates to the long range, and the clamp then fits
    // the value to int, so "12abc" gives 12, "abc" gives 0 and a 20-digit number gives INT_MAX.
    long v = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// ---- replaceInFile ----

// Output gathered into large writes.
class BufferedWriter {
public:
    // A capacity below 4096 is raised to 4096, so tiny replace buffers still produce reasonably
    // large writes.
    BufferedWriter(int fd, size_t capacity) : m_fd(fd), m_capacity(std::max<size_t>(capacity, 4096))
    {
        m_buf.reserve(m_capacity);
    }
    bool put(const char* data, size_t size)
    {
        // When a piece does not fit, the buffered bytes go out first, so a piece of at least
        // capacity bytes always finds the buffer empty before it is written directly, and the
        // output keeps its order.
        if (m_buf.size() + size > m_capacity && !flush()) return false;
        if (size >= m_capacity) return platform::writeAll(m_fd, data, size);
        m_buf.append(data, size);
        return true;
    }
    bool flush()
    {
        bool ok = platform::writeAll(m_fd, m_buf.data(), m_buf.size());
        // The buffer is emptied even when the write fails, and callers stop at the first false.
        m_buf.clear();
        return ok;
    }

private:
    int m_fd;
    size_t m_capacity;
    std::string m_buf;
};

// Copies src to dst with every occurrence of search replaced. The last search-length - 1 bytes
// of each buffer are carried into the next one, so occurrences across buffer edges are found.
bool streamReplace(int src, int dst, std::string_view search, std::string_view replacement, size_t bufferSize)
{
    // replaceInFile refuses an empty search, so this never wraps. With search "abc", carryMax is 2
    // and the buffer holds 2 carried bytes plus one full read.
    const size_t carryMax = search.size() - 1;
    std::vector<char> buf(carryMax + bufferSize);
    BufferedWriter out(dst, bufferSize);
    size_t carried = 0;
    for (;;) {
        // Each read lands after the carried tail, so a match split across two reads is seen whole.
        ssize_t got = ::read(src, buf.data() + carried, bufferSize);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        const size_t size = carried + static_cast<size_t>(got);
        const char* base = buf.data();
        size_t pos = 0;
        // Matches are taken left to right and the search resumes after each one, so "aaaa" with
        // search "aa" gets exactly two replacements and they never overlap.
        while (const void* hit = ::memmem(base + pos, size - pos, search.data(), search.size())) {
            size_t at = static_cast<size_t>(static_cast<const char*>(hit) - base);
            if (!out.put(base + pos, at - pos) || !out.put(replacement.data(), replacement.size())) return false;
            pos = at + search.size();
        }
        // A read of zero means end of file: the tail can no longer start a match, so it is written
        // in full and the writer flushed.
        if (got == 0) return out.put(base + pos, size - pos) && out.flush();
        // The last carryMax bytes may begin a match that ends in the next read, unless a match
        // already used them. With size 10, carryMax 2 and pos 4, bytes 4 to 7 are written and
        // bytes 8 and 9 are carried.
        size_t keepFrom = std::max(pos, size > carryMax ? size - carryMax : 0);
        if (!out.put(base + pos, keepFrom - pos)) return false;
        carried = size - keepFrom;
        std::memmove(buf.data(), base + keepFrom, carried);
    }
}

// The new file takes the old one's permissions (and owner, where allowed).
bool finishReplacement(int dst, const struct stat& original)
{
    // Only a privileged caller may give a file away. EPERM leaves the copy owned by the caller,
    // while any other error aborts the rewrite.
    if (::fchown(dst, original.st_uid, original.st_gid) != 0 && errno != EPERM) return false;
    // The mode is set after the owner change because chown can clear the set-ID bits. The mask
    // 07777 keeps the permission, sticky and set-ID bits.
    return ::fchmod(dst, original.st_mode & 07777) == 0;
}

// The new file takes the old one's name in one step. Exchanging the two names and then removing
// the old content spares the data flush ext4 forces on a rename over an existing file; the files
// rewritten here are transient job data, so that flush would buy nothing.
bool putInPlace(const std::string& tmp, const std::string& path)
{
    // After the exchange the temporary name holds the old content, which unlink removes. When the
    // exchange fails, a plain rename replaces the file instead.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(tmp.c_str());
        return true;
    }
    return ::rename(tmp.c_str(), path.c_str()) == 0;
}

// ---- PNG output of a QR code ----

constexpr int kQrMargin = 4;
constexpr int kQrScale = 3;
constexpr png_uint_32 kPixelsPerMetre = 2834;  // 72 dpi

void fillLightRow(png_bytep row, size_t rowBytes)
{
    // Setting every bit selects palette index 1, the light grey, so a fresh row is light all
    // across.
    std::memset(row, 0xFF, rowBytes);
}

void setDark(png_bytep row, int pixel)
{
    // Pixels are packed eight to a byte, most significant bit first, and a cleared bit selects
    // index 0, the dark colour. Pixel 10 clears bit 0x20 of byte 1.
    row[pixel / 8] &= static_cast<png_byte>(~(0x80 >> (pixel % 8)));
}

void writeModuleRows(png_structp png, const QRcode* qr, png_bytep row, size_t rowBytes)
{
    // Only the lowest bit of each qrencode byte marks a dark module, and module x starts at pixel
    // (4 + x) × 3.
    for (int y = 0; y < qr->width; ++y) {
        fillLightRow(row, rowBytes);
        const unsigned char* modules = qr->data + static_cast<size_t>(y) * qr->width;
        for (int x = 0; x < qr->width; ++x)
            if (modules[x] & 1)
                for (int i = 0; i < kQrScale; ++i) setDark(row, (kQrMargin + x) * kQrScale + i);
        // Each module row is written kQrScale times, so every module comes out as a 3 × 3 square.
        for (int i = 0; i < kQrScale; ++i) png_write_row(png, row);
    }
}

void writeMarginRows(png_structp png, png_bytep row, size_t rowBytes)
{
    fillLightRow(row, rowBytes);
    // The quiet zone is kQrMargin modules high, which is 12 pixel rows at scale 3.
    for (int i = 0; i < kQrMargin * kQrScale; ++i) png_write_row(png, row);
}

void setPngHeader(png_structp png, png_infop info, png_uint_32 side)
{
    // Bit depth 1 with a two-entry palette. A 21-module symbol gives a side of (21 + 8) × 3 = 87
    // pixels in 11-byte rows.
    png_set_IHDR(png, info, side, side, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {200, 200, 200}};
    png_set_PLTE(png, info, palette, 2);
    png_byte alpha[2] = {200, 200};
    png_set_tRNS(png, info, alpha, 2, nullptr);
    png_set_pHYs(png, info, kPixelsPerMetre, kPixelsPerMetre, PNG_RESOLUTION_METER);
}

// Only plain data lives in this frame, so libpng's longjmp on an error skips no destructor.
int writePng(FILE* fp, const QRcode* qr, png_bytep row, size_t rowBytes)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        std::fputs("Failed to initialize PNG writer.\n", stderr);
        return kQrPngInitError;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fputs("Failed to initialize PNG write.\n", stderr);
        return kQrPngInitError;
    }
    // From here on, libpng longjmps back to this point on any error. This branch frees both
    // structures and reports a write error.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fputs("Failed to write PNG image.\n", stderr);
        return kQrPngWriteError;
    }
    png_init_io(png, fp);
    setPngHeader(png, info, static_cast<png_uint_32>((qr->width + 2 * kQrMargin) * kQrScale));
    png_write_info(png, info);
    writeMarginRows(png, row, rowBytes);
    writeModuleRows(png, qr, row, rowBytes);
    writeMarginRows(png, row, rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return kQrPngOk;
}

FILE* openPngOutput(const std::string& path)
{
    // Standard output is returned as is, and writeQrPng neither closes nor removes it.
    if (path == "-") return stdout;
    // A new file is readable and writable by its owner only, and an existing file is truncated.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE* fp = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!fp) {
        // errno is saved before close can change it, so the message names the cause of the failed
        // open or fdopen.
        int err = errno;
        if (fd >= 0) ::close(fd);
        std::fprintf(stderr, "Failed to create file: %s\n%s\n", path.c_str(), std::strerror(err));
    }
    return fp;
}

// ---- running programs ----

// The arguments for the log, each after a blank; what follows "token=" in one is masked.
std::string argumentText(const std::vector<std::string>& args)
{
    // Everything after the first "token=" in an argument is hidden, so "a?token=xyz&b=1" is logged
    // as "a?token=***".
    static constexpr std::string_view kToken = "token=";
    std::string text;
    for (const auto& a : args) {
        size_t at = a.find(kToken);
        text.append(" ").append(at == std::string::npos ? a : a.substr(0, at + kToken.size()) + "***");
    }
    return text;
}

// Runs and waits; on time-out the program goes on running (a background waiter reaps it).
bool runAndWait(const std::string& program, const std::vector<std::string>& args, int timeoutMs)
{
    platform::ProcessOptions options;
    options.timeoutMs = timeoutMs;
    options.onTimeout = platform::OnTimeout::LeaveRunning;
    platform::ProcessResult r = platform::runProcess(program, args, options);
    if (!r.started) {
        LOG_ERROR("shell execute failed. exe = %s, params = %s", program.c_str(), argumentText(args).c_str());
        return false;
    }
    // A timed-out program is left running, so it may still finish its work after false is
    // returned.
    if (r.timedOut) {
        LOG_ERROR("WaitForSingleObject failed. last error is %u", static_cast<unsigned>(ETIMEDOUT));
        return false;
    }
    return true;
}

long long fileSize(const std::string& path)
{
    struct stat st {};
    // A path that stat cannot reach gives -1, so a missing file differs from an empty one.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

void printToConsole(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

std::string getLocalTimeString()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills a local tm, so concurrent callers cannot overwrite each other's result.
    localtime_r(&now, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::u16string eraseChar(const std::u16string& text, char16_t ch)
{
    std::u16string out = text;
    std::erase(out, ch);
    return out;
}

std::string trim(const std::string& text)
{
    static constexpr const char* kBlanks = " \n\t\v\r\f";
    size_t first = text.find_first_not_of(kBlanks);
    // Text made only of blanks gives "", and "  a b\n" gives "a b".
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string uintToString(uint32_t value)
{
    return std::to_string(value);
}

std::string intToString(int32_t value)
{
    return std::to_string(value);
}

std::string getFileName(const std::string& path)
{
    size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

bool replaceInFile(const std::string& path, const std::string& search, const std::string& replacement,
                   size_t bufferSize)
{
    if (path.empty() || search.empty() || bufferSize == 0) return false;
    int src = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) return false;
    struct stat st {};
    // Only regular files are rewritten; a folder, device or pipe is refused.
    if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(src);
        return false;
    }
    // The temporary file sits beside the original, so the final rename stays on one file system.
    // mkostemp fills in the six X's and creates the file exclusively.
    std::string tmp = path + ".XXXXXX";
    int dst = ::mkostemp(tmp.data(), O_CLOEXEC);
    bool ok = dst >= 0 && streamReplace(src, dst, search, replacement, bufferSize) && finishReplacement(dst, st);
    ::close(src);
    // A failing close can report a delayed write error, so it also makes the result false.
    if (dst >= 0 && ::close(dst) != 0) ok = false;
    if (ok) ok = putInPlace(tmp, path);
    // On any failure the temporary file is removed and the original is left untouched.
    if (!ok && dst >= 0) ::unlink(tmp.c_str());
    return ok;
}

std::string randomString()
{
    return randomString(16, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

std::string randomString(size_t count, std::string_view alphabet)
{
    if (alphabet.empty() || alphabet.size() > 256) return {};
    const unsigned size = static_cast<unsigned>(alphabet.size());
    // With the 62-character default, limit is 4 × 62 = 248. Bytes 248 to 255 are dropped, so each
    // character has exactly four byte values. A 256-character alphabet drops none.
    const unsigned limit = 256 / size * size;  // bytes at or above this would bias the draw
    std::string out;
    while (out.size() < count) {
        unsigned char bytes[32];
        // An interrupted call is retried. Any other failure, or zero bytes, gives "".
        ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        for (ssize_t i = 0; i < n && out.size() < count; ++i)
            if (bytes[i] < limit) out.push_back(alphabet[bytes[i] % size]);
    }
    return out;
}

std::u16string utf8ToWide(const std::string& text)
{
    std::u16string out;
    platform::utf8ToUtf16(text, out, {platform::Malformed::Reject, true});
    return out;
}

std::string wideToUtf8(const std::u16string& text)
{
    std::string out;
    platform::utf16ToUtf8(text, out, {platform::Malformed::Reject, true});
    return out;
}

bool canConnect(const std::string& ip, uint16_t port, int timeoutMs)
{
    return platform::canConnect(ip, port, timeoutMs);
}

int writeQrPng(const QRcode* qrcode, const std::string& path)
{
    if (!qrcode || !qrcode->data || qrcode->width <= 0) {
        std::fputs("Failed to allocate memory.\n", stderr);
        return kQrPngMemoryError;
    }
    FILE* fp = openPngOutput(path);
    if (!fp) return kQrPngFileError;
    size_t rowBytes = (static_cast<size_t>(qrcode->width + 2 * kQrMargin) * kQrScale + 7) / 8;
    auto* row = static_cast<png_bytep>(std::malloc(rowBytes));
    int result = kQrPngMemoryError;
    if (row)
        result = writePng(fp, qrcode, row, rowBytes);
    else
        std::fputs("Failed to allocate memory.\n", stderr);
    std::free(row);
    if (fp == stdout) {
        std::fflush(stdout);
        return result;
    }
    if (std::fclose(fp) != 0 && result == kQrPngOk) {
        std::fputs("Failed to write PNG image.\n", stderr);
        result = kQrPngWriteError;
    }
    if (result != kQrPngOk) std::remove(path.c_str());
    return result;
}

std::string extractBetween(const std::string& text, const std::string& anchor, const std::string& key,
                           const std::string& end)
{
    if (text.empty() || key.empty() || end.empty()) return {};
    size_t a = text.find(anchor);
    if (a == std::string::npos) return {};
    // The key is looked for only after the anchor. With anchor "{", key "id:" and end ";",
    // "x{id:7;}" gives "7". An empty anchor matches at the start.
    size_t k = text.find(key, a + anchor.size());
    if (k == std::string::npos) return {};
    size_t from = k + key.size();
    size_t e = text.find(end, from);
    if (e == std::string::npos) return {};
    return text.substr(from, e - from);
}

int compareVersion(const std::string& a, const std::string& b)
{
    // The plain comparison is the answer when either side is empty or does not have three fields.
    int plain = sign(a.compare(b));
    if (a.empty() || b.empty()) return plain;
    std::vector<std::string> pa = split(a, '.');
    std::vector<std::string> pb = split(b, '.');
    if (pa.size() != 3 || pb.size() != 3) return plain;
    for (size_t i = 0; i < 3; ++i) {
        // Fields compare as numbers, so "1.10.0" against "1.9.0" gives 1 where the plain
        // comparison would give -1. A field such as "2rc" reads as 2.
        int x = leadingInt(pa[i]);
        int y = leadingInt(pb[i]);
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

std::vector<std::string> split(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    size_t start = 0;
    // Each delimiter closes a piece, so "a,,b," gives "a", "", "b" and a last "".
    for (size_t p; (p = text.find(delimiter, start)) != std::string::npos; start = p + 1)
        pieces.push_back(text.substr(start, p - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

std::u16string ansiToWide(const std::string& text)
{
    std::u16string out;
    platform::utf8ToUtf16(text.c_str(), out, {platform::Malformed::Replace, false});
    return out;
}

std::string wideToAnsi(const std::u16string& text)
{
    std::string out;
    platform::utf16ToUtf8(text.c_str(), out, {platform::Malformed::Replace, false});
    return out;
}

bool executeCommand(const std::string& program, const std::vector<std::string>& args, int seconds)
{
    LOG_INFO("executeCommand %s%s", program.c_str(), argumentText(args).c_str());
    // The product is computed in long long so it cannot overflow int. Negative seconds become 0 ms
    // and very large values become INT_MAX.
    long long ms = std::clamp<long long>(static_cast<long long>(seconds) * 1000, 0, INT_MAX);
    return runAndWait(program, args, static_cast<int>(ms));
}

bool executeCommandW(const std::u16string& program, const std::vector<std::u16string>& args, bool /*hide*/)
{
    std::vector<std::string> narrow;
    for (const auto& a : args) narrow.push_back(wideToAnsi(a));
    return runAndWait(wideToAnsi(program), narrow, -1);
}

WaitClock WaitClock::system()
{
    // The steady clock is used so that changes to the wall clock do not shorten or stretch the
    // wait.
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

bool waitFileReady(const std::string& path)
{
    return waitFileReady(path, WaitClock::system());
}

bool waitFileReady(const std::string& path, const WaitClock& clock)
{
    using namespace std::chrono_literals;
    const auto start = clock.now();
    // The 300 s limit counts from the call, so time spent waiting for the file to appear is
    // included.
    auto expired = [&] { return clock.now() - start > 300s; };
    while (fileSize(path) < 0) {
        if (expired()) return false;
        clock.sleep(50ms);
    }
    long long previous = fileSize(path);
    for (;;) {
        // The file is ready when two sizes taken 500 ms apart are equal: readings of 100, 400 and
        // 400 return true at the third.
        clock.sleep(500ms);
        long long current = fileSize(path);
        if (current == previous) return true;
        // Expiry is checked only after a comparison, so a file that settles right at the limit
        // still counts as ready.
        if (expired()) return false;
        previous = current;
    }
}

std::string runCommandCapture(const std::string& program, const std::vector<std::string>& args)
{
    platform::ProcessResult r = platform::runProcessCapture(program, args, 1000, 8192);
    // Output is returned whatever the exit code; only a program that could not be started gives
    // "".
    return r.started ? r.output : std::string();
}
