/*
 * Builds a PJL job file in a new private file. open reads the input's first 64 KiB to find its
 * kind and fixes the copy count, and write and companionPdf rely on the m_kind and m_copies it
 * sets. write copies a finished PJL job unchanged. Otherwise it writes a PJL header with the
 * document name and quantity, then a PCL XL stream. That stream is either the input itself, ended
 * with the UEL, or Ghostscript's output, with colour and A3 byte edits. companionPdf gives a PDF
 * of PDF and PostScript inputs, converting PostScript through Ghostscript.
 */
#include "JobFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/Process.h"
#include "platform/TextCodec.h"

namespace fs = std::filesystem;
namespace spool = platform::spool;

namespace {

// The PJL universal exit sequence. At the input's start it marks a finished job, and it opens the
// written header and closes a copied PCL XL stream.
const std::string kUel = "\x1b%-12345X";
const std::string kPclXlMarker = ") HP-PCL XL";
// Byte cap for the escaped name in the header. pjlName stops before any character that would cross
// it.
constexpr size_t kMaxNameBytes = 200;
constexpr size_t kHeadBytes = 64 * 1024;
constexpr int kGsTimeoutMs = 600 * 1000;
// pjlCopies returns one more than this for any larger count, so open can refuse it.
constexpr int kMaxCopies = 9999;

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openFile(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

// A new private file; an existing file or link of that name is refused.
File createPrivate(const std::string& path)
{
    // Mode 0600 limits the file to its owner, and O_CLOEXEC keeps the descriptor out of programs
    // this process later execs.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    File file(::fdopen(fd, "wb"));
    // If fdopen fails the descriptor is still open and is closed here. On success the FILE owns
    // it.
    if (!file) ::close(fd);
    return file;
}

bool writeAll(std::FILE* out, const char* data, size_t size) { return std::fwrite(data, 1, size, out) == size; }

// Opens the input only when it is a regular file: a FIFO or a device would block or never end.
File openInput(const std::string& path, std::string& error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return error = "cannot read " + path + ": " + std::strerror(errno), nullptr;
    if (!S_ISREG(st.st_mode)) return error = path + " is not a regular file", nullptr;
    // The path can change between stat and open. O_NONBLOCK keeps the open of a swapped-in FIFO
    // from hanging, and fstat then checks the file actually opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return error = "cannot read " + path + ": " + std::strerror(errno), nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return error = path + " is not a regular file", nullptr;
    }
    File file(::fdopen(fd, "rb"));
    if (!file) ::close(fd);
    return file;
}

// PCL XL as Ghostscript writes it: a ubyte value, then the attribute it sets.
constexpr unsigned char kUbyte = 0xc0, kAttribute = 0xf8;
constexpr unsigned char kOrientation = 0x28, kMediaSize = 0x25, kMediaSource = 0x26, kDuplexPageMode = 0x35;
constexpr unsigned char kA3Paper = 0x05;
constexpr size_t kLongestPattern = 16;  // orientation, A3, media source, duplex page mode
const std::string kCustomA3("\xd1\x9a\x0b\x68\x10\xf8\x2f\xc0\x02\xf8\x30", 11);
const std::string kGraySpace("\xc0\x01\xf8\x03\x6a", 5);  // SetColorSpace eGray
const std::string kRgbSpace("\xc0\x02\xf8\x03\x6a", 5);   // SetColorSpace eRGB

// Matches four bytes at i: the ubyte tag, a value (any when value is negative), the attribute tag
// and the given attribute. It checks the length first, so fewer than four remaining bytes give
// false without reading past the end.
bool ubyteAttribute(const std::string& s, size_t i, unsigned char attribute, int value = -1)
{
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    return i + 4 <= s.size() && at(0) == kUbyte && (value < 0 || at(1) == value) && at(2) == kAttribute &&
           at(3) == attribute;
}

// The replacement for what starts at s[i]: the bytes it takes, 0 when nothing there is edited.
size_t rewriteAt(const std::string& s, size_t i, const JobFileWriter::StreamEdits& edits, std::string& out)
{
    // Each gray colour-space selection becomes an RGB selection followed by the gray one. Five
    // bytes are taken and ten written.
    if (edits.color && s.compare(i, kGraySpace.size(), kGraySpace) == 0) {
        out = kRgbSpace + kGraySpace;
        return kGraySpace.size();
    }
    // The A3 edit needs an orientation ubyte with a value of 0 to 3 directly followed by a media
    // size of kA3Paper. The first check proves s[i + 1] exists.
    if (!edits.a3Custom || !ubyteAttribute(s, i, kOrientation) || static_cast<unsigned char>(s[i + 1]) > 3 ||
        !ubyteAttribute(s, i + 4, kMediaSize, kA3Paper))
        return 0;
    // The printer's driver writes the duplex page mode right before the custom size; the
    // rewrite rules of some printers look for exactly that.
    size_t next = i + 8;
    std::string source, duplex;
    if (ubyteAttribute(s, next, kMediaSource)) source = s.substr(next, 4), next += 4;
    if (ubyteAttribute(s, next, kDuplexPageMode)) duplex = s.substr(next, 4), next += 4;
    // Example: orientation, A3 size, media source and duplex, 16 bytes in all, become orientation,
    // duplex, kCustomA3, source, and 16 is returned. The media size attribute is dropped, and
    // source and duplex are taken only in that order right after it.
    out = s.substr(i, 4) + duplex + kCustomA3 + source;
    return next - i;
}

// Emits what can no longer be part of an edit and keeps the rest in pending.
bool flushRewritten(std::string& pending, std::FILE* out, const JobFileWriter::StreamEdits& edits, bool atEnd)
{
    const bool editing = edits.a3Custom || edits.color;
    size_t limit = pending.size();
    // Before the end, a pattern starting in the last kLongestPattern - 1 bytes might run into the
    // next read, so those bytes wait. Example: 20 pending bytes give a limit of 5, so positions 0
    // to 4 are tried and bytes 5 to 19 stay.
    if (editing && !atEnd) limit = pending.size() >= kLongestPattern ? pending.size() - kLongestPattern + 1 : 0;
    size_t start = 0, i = 0;
    std::string replacement;
    while (editing && i < limit) {
        size_t taken = rewriteAt(pending, i, edits, replacement);
        if (taken == 0) {
            ++i;
            continue;
        }
        if (!writeAll(out, pending.data() + start, i - start) ||
            !writeAll(out, replacement.data(), replacement.size()))
            return false;
        // Scanning resumes after the bytes a match took, so replaced bytes are never matched
        // again.
        start = i = i + taken;
    }
    // A match may end past limit, and then only that match's end is kept. With no edits, limit is
    // the whole buffer, so everything is written.
    i = std::max(i, limit);
    if (!writeAll(out, pending.data() + start, i - start)) return false;
    pending.erase(0, i);
    return true;
}

}  // namespace

JobFileWriter::JobFileWriter(const PrintOptions& options, const spool::PrinterConfig& config)
    : m_options(options), m_config(config)
{
}

InputKind JobFileWriter::detect(const std::string& head)
{
    // The order matters: a UEL start means a finished job even though PCL XL follows it.
    if (head.rfind(kUel, 0) == 0) return InputKind::PjlJob;
    if (head.rfind(kPclXlMarker, 0) == 0) return InputKind::PclXl;
    if (head.rfind("%!", 0) == 0) return InputKind::PostScript;
    // A PDF may carry some bytes before its header.
    if (head.substr(0, 1024).find("%PDF-") != std::string::npos) return InputKind::Pdf;
    return InputKind::Unknown;
}

bool JobFileWriter::open(std::string& error)
{
    File in = openInput(m_options.input, error);
    if (!in) return false;
    std::string head(kHeadBytes, '\0');
    // A file shorter than 64 KiB just gives a shorter head, and an empty one gives Unknown.
    head.resize(std::fread(head.data(), 1, head.size(), in.get()));
    m_kind = detect(head);
    if (m_kind == InputKind::Unknown) return error = m_options.input + " is not a PDF, PostScript or PCL XL file", false;
    m_copies = m_options.copies;
    if (m_kind != InputKind::PjlJob) return true;
    // A finished job prints its own count: the copies charged must be those.
    int own = pjlCopies(head);
    // pjlCopies caps its count at kMaxCopies + 1, so any larger count in the file ends here.
    if (own > kMaxCopies) return error = m_options.input + " sets more than 9999 copies", false;
    // An explicit -n that differs from the job's own count is refused. Without -n the job's count
    // is used.
    if (m_options.copiesGiven && m_options.copies != own)
        return error = m_options.input + " is a finished job that prints " + std::to_string(own) +
                       " copies itself; print it without -n, or with -n " + std::to_string(own),
               false;
    m_copies = own;
    return true;
}

int JobFileWriter::pjlCopies(const std::string& head)
{
    // The stream starts on a line of its own: a name may hold its first line's text too.
    const size_t stream = head.find("\n" + kPclXlMarker);
    // Only text before the stream's marker line is searched, and with no marker the whole head is.
    // The + 1 keeps the newline that ends the last header line.
    std::string header = head.substr(0, stream == std::string::npos ? stream : stream + 1);
    for (size_t pos = 0; pos < header.size();) {
        // A last line without a newline ends at header.size(), and pos then passes the end and
        // stops the loop.
        size_t end = std::min(header.find('\n', pos), header.size());
        std::string line = header.substr(pos, end - pos);
        pos = end + 1;
        size_t pjl = line.find("PJL");
        if (pjl == std::string::npos) continue;
        // The line's own command: the job's name may hold "SET QTY=" too.
        const size_t key = line.find_first_not_of(" \t", pjl + 3);
        if (key == std::string::npos) continue;
        size_t keyLength = 0;
        if (line.compare(key, 8, "SET QTY=") == 0)
            keyLength = 8;
        else if (line.compare(key, 11, "SET COPIES=") == 0)
            keyLength = 11;
        else
            continue;
        long long copies = std::strtoll(line.c_str() + key + keyLength, nullptr, 10);
        // The first matching line decides. strtoll reads only the leading digits, so QTY=3
        // followed by CR gives 3. A zero, negative or missing number gives 1, and 20000 gives
        // 10000, which open refuses.
        return copies > 0 ? static_cast<int>(std::min<long long>(copies, kMaxCopies + 1)) : 1;
    }
    // A header with no quantity command means one copy.
    return 1;
}

std::string JobFileWriter::documentName() const
{
    if (!m_options.documentName.empty()) return m_options.documentName;
    // Without a given name, the input's file name without its folders is used.
    return fs::path(m_options.input).filename().string();
}

std::string JobFileWriter::pjlName(const std::string& name)
{
    std::u16string wide;
    // The walk below takes each character's length from its lead byte, so it depends on clean
    // being well-formed UTF-8 after this round trip.
    platform::utf8ToUtf16(name, wide, {platform::Malformed::Replace});
    std::string clean;
    platform::utf16ToUtf8(wide, clean, {platform::Malformed::Replace});
    std::string out;
    for (size_t i = 0; i < clean.size();) {
        unsigned char c = static_cast<unsigned char>(clean[i]);
        size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        std::string piece = clean.substr(i, len);
        i += len;
        // Multibyte characters have lead bytes of 0x80 or above, so only ASCII characters are
        // dropped or escaped. Control characters and DEL are dropped.
        if (c < 0x20 || c == 0x7f) continue;
        // A double quote would end the quoted NAME value, so it becomes a single quote. Backslash
        // and parentheses get a backslash before them.
        if (c == '"') piece = "'";
        if (c == '\\' || c == '(' || c == ')') piece.insert(0, 1, '\\');
        // The cap stops at a whole character, so none is cut. For example, with 199 bytes written,
        // a two-byte character ends the name at 199.
        if (out.size() + piece.size() > kMaxNameBytes) break;
        out += piece;
    }
    return out;
}

std::string JobFileWriter::pjlHeader(const std::string& pjlName, int copies)
{
    // The same escaped name goes into JOB NAME and XJAFILENAME. The last line switches the printer
    // to PCL XL, and the stream follows it directly.
    return kUel + "@PJL JOB NAME=\"" + pjlName + "\"\n" + "@PJL SET QTY=" + std::to_string(copies) + "\n" +
           "@PJL XJAFILENAME=\"" + pjlName + "\"\n" + "@PJL ENTER LANGUAGE=PCLXL\n";
}

std::vector<std::string> JobFileWriter::gsArguments(const PrintOptions& options, const std::string& input,
                                                    const std::string& output)
{
    // Ghostscript writes PCL XL at 600 dpi, colour or mono as asked, fitting each page to fixed A3
    // or A4 media.
    std::vector<std::string> args = {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dQUIET",
                                     options.color ? "-sDEVICE=pxlcolor" : "-sDEVICE=pxlmono", "-r600",
                                     options.paperSize == spool::kPaperA3 ? "-sPAPERSIZE=a3" : "-sPAPERSIZE=a4",
                                     "-dFIXEDMEDIA", "-dFitPage"};
    // Every mode except simplex turns duplex on, and only horizontal adds tumble.
    if (options.duplex != spool::kDuplexSimplex) args.push_back("-dDuplex");
    if (options.duplex == spool::kDuplexHorizontal) args.push_back("-dTumble");
    args.push_back("-sOutputFile=" + spool::gsOutputFile(output));
    // An absolute name never reads as an option.
    args.push_back("-f");
    args.push_back(fs::absolute(input).string());
    return args;
}

bool JobFileWriter::copyStream(std::FILE* in, std::FILE* out, const StreamEdits& edits, std::string& error)
{
    std::string pending(kHeadBytes, '\0');
    pending.resize(std::fread(pending.data(), 1, pending.size(), in));
    // The stream must start within the first 64 KiB. Anything before the marker is dropped, so
    // only the header written by write precedes it.
    size_t marker = pending.find(kPclXlMarker);
    if (marker == std::string::npos) return error = "the converter wrote no PCL XL stream", false;
    pending.erase(0, marker);
    char buffer[65536];
    for (;;) {
        size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) break;
        pending.append(buffer, n);
        // After each flush, pending holds fewer than kLongestPattern bytes when editing and
        // nothing otherwise, so memory stays bounded on large streams.
        if (!flushRewritten(pending, out, edits, false)) return error = "cannot write the job file", false;
    }
    if (std::ferror(in)) return error = "cannot read the converted stream", false;
    // The final flush scans and writes everything left, including the held-back tail.
    if (!flushRewritten(pending, out, edits, true)) return error = "cannot write the job file", false;
    return true;
}

std::vector<std::string> JobFileWriter::pdfArguments(const std::string& input, const std::string& output)
{
    return {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dQUIET", "-sDEVICE=pdfwrite",
            "-sOutputFile=" + spool::gsOutputFile(output), "-f", fs::absolute(input).string()};
}

std::string JobFileWriter::companionPdf(const std::string& workDir, bool& made, std::string& error) const
{
    made = false;
    // made tells whether the returned path is a temporary made here. A PDF input returns itself,
    // and every other kind except PostScript returns an empty path.
    if (m_kind == InputKind::Pdf) return m_options.input;
    if (m_kind != InputKind::PostScript) return {};
    std::string pdf = workDir + "/.gs-" + std::to_string(::getpid()) + ".tmp-pdf";
    if (!runGs(pdfArguments(m_options.input, pdf), error)) {
        ::unlink(pdf.c_str());
        return {};
    }
    made = true;
    return pdf;
}

bool JobFileWriter::runGs(const std::vector<std::string>& args, std::string& error) const
{
    auto result = platform::runProcess(m_config.gsProgram, args, kGsTimeoutMs);
    // Errors are checked in order: not started, timed out, then an abnormal end or a nonzero
    // status.
    if (!result.started) return error = "cannot start " + m_config.gsProgram + ": " + std::strerror(result.startError), false;
    if (result.timedOut) return error = "Ghostscript took too long and was stopped", false;
    if (!result.exited || result.exitCode != 0) return error = "Ghostscript could not convert " + m_options.input, false;
    return true;
}

bool JobFileWriter::write(const std::string& path, const std::string& workDir, std::string& error) const
{
    // The job file is created before anything else, so an existing path fails before any input is
    // read.
    File out = createPrivate(path);
    if (!out) return error = "cannot write " + path, false;
    if (m_kind == InputKind::PjlJob) {
        // A finished job file from a driver goes through unchanged.
        File in = openInput(m_options.input, error);
        if (!in) return false;
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;)
            if (!writeAll(out.get(), buffer, n)) return error = "cannot write " + path, false;
        // Success needs the whole input read without a stream error and the output flushed.
        return !std::ferror(in.get()) && std::fflush(out.get()) == 0;
    }
    std::string header = pjlHeader(pjlName(documentName()), m_copies);
    if (!writeAll(out.get(), header.data(), header.size())) return error = "cannot write " + path, false;
    if (m_kind == InputKind::PclXl) {
        File in = openInput(m_options.input, error);
        // A PCL XL input is copied with no edits; the edits apply only to Ghostscript output.
        if (!in || !copyStream(in.get(), out.get(), {}, error)) return false;
        return writeAll(out.get(), kUel.data(), kUel.size()) && std::fflush(out.get()) == 0;
    }
    // Ghostscript writes to a pid-named temporary in workDir, and it is unlinked whether the
    // conversion and copy succeed or not.
    std::string converted = workDir + "/.gs-" + std::to_string(::getpid()) + ".tmp-pxl";
    bool ok = runGs(gsArguments(m_options, m_options.input, converted), error);
    if (ok) {
        File in = openFile(converted, "rb");
        // The A3 edit follows the requested paper size and the colour edit the colour option,
        // matching what gsArguments asked Ghostscript for.
        StreamEdits edits{m_options.paperSize == spool::kPaperA3, m_options.color};
        ok = in && copyStream(in.get(), out.get(), edits, error);
    }
    ::unlink(converted.c_str());
    return ok && std::fflush(out.get()) == 0;
}
