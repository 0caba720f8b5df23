#include "JobFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/Process.h"
#include "platform/TextCodec.h"

namespace fs = std::filesystem;
namespace spool = platform::spool;

namespace {

const std::string kUel = "\x1b%-12345X";
const std::string kPclXlMarker = ") HP-PCL XL";
constexpr size_t kMaxNameBytes = 200;
constexpr size_t kHeadBytes = 64 * 1024;
constexpr int kGsTimeoutMs = 600 * 1000;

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
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    File file(::fdopen(fd, "wb"));
    if (!file) ::close(fd);
    return file;
}

bool writeAll(std::FILE* out, const char* data, size_t size) { return std::fwrite(data, 1, size, out) == size; }

// The bytes that start a page's media size, as Ghostscript writes them: any orientation, then
// eA3Paper as MediaSize. The driver of the printer writes A3 as a custom size instead.
bool isEnumeratedA3(const std::string& s, size_t i)
{
    static const unsigned char tail[] = {0xf8, 0x28, 0xc0, 0x05, 0xf8, 0x25};
    return static_cast<unsigned char>(s[i]) == 0xc0 && static_cast<unsigned char>(s[i + 1]) <= 3 &&
           std::memcmp(s.data() + i + 2, tail, sizeof tail) == 0;
}
constexpr size_t kA3PatternSize = 8;
const std::string kCustomA3("\xd1\x9a\x0b\x68\x10\xf8\x2f\xc0\x02\xf8\x30", 11);

// Emits what can no longer be part of a match and keeps the rest in pending.
bool flushRewritten(std::string& pending, std::FILE* out, bool a3Custom, bool atEnd)
{
    size_t start = 0;
    if (a3Custom) {
        for (size_t i = 0; i + kA3PatternSize <= pending.size();) {
            if (!isEnumeratedA3(pending, i)) {
                ++i;
                continue;
            }
            if (!writeAll(out, pending.data() + start, i + 4 - start) ||
                !writeAll(out, kCustomA3.data(), kCustomA3.size()))
                return false;
            start = i = i + kA3PatternSize;
        }
    }
    size_t keep = atEnd || !a3Custom ? 0 : kA3PatternSize - 1;
    size_t end = pending.size() > start + keep ? pending.size() - keep : start;
    if (!writeAll(out, pending.data() + start, end - start)) return false;
    pending.erase(0, end);
    return true;
}

}  // namespace

JobFileWriter::JobFileWriter(const PrintOptions& options, const spool::PrinterConfig& config)
    : m_options(options), m_config(config)
{
}

InputKind JobFileWriter::detect(const std::string& head)
{
    if (head.rfind(kUel, 0) == 0) return InputKind::PjlJob;
    if (head.rfind(kPclXlMarker, 0) == 0) return InputKind::PclXl;
    if (head.rfind("%!", 0) == 0) return InputKind::PostScript;
    // A PDF may carry some bytes before its header.
    if (head.substr(0, 1024).find("%PDF-") != std::string::npos) return InputKind::Pdf;
    return InputKind::Unknown;
}

bool JobFileWriter::open(std::string& error)
{
    File in = openFile(m_options.input, "rb");
    if (!in) return error = "cannot read " + m_options.input + ": " + std::strerror(errno), false;
    std::string head(kHeadBytes, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), in.get()));
    m_kind = detect(head);
    if (m_kind == InputKind::Unknown) return error = m_options.input + " is not a PDF, PostScript or PCL XL file", false;
    return true;
}

std::string JobFileWriter::documentName() const
{
    if (!m_options.documentName.empty()) return m_options.documentName;
    return fs::path(m_options.input).filename().string();
}

std::string JobFileWriter::pjlName(const std::string& name)
{
    std::u16string wide;
    platform::utf8ToUtf16(name, wide, {platform::Malformed::Replace});
    std::string clean;
    platform::utf16ToUtf8(wide, clean, {platform::Malformed::Replace});
    std::string out;
    for (size_t i = 0; i < clean.size();) {
        unsigned char c = static_cast<unsigned char>(clean[i]);
        size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        std::string piece = clean.substr(i, len);
        i += len;
        if (c < 0x20 || c == 0x7f) continue;
        if (c == '"') piece = "'";
        if (c == '\\' || c == '(' || c == ')') piece.insert(0, 1, '\\');
        if (out.size() + piece.size() > kMaxNameBytes) break;
        out += piece;
    }
    return out;
}

std::string JobFileWriter::pjlHeader(const std::string& pjlName, int copies)
{
    return kUel + "@PJL JOB NAME=\"" + pjlName + "\"\n" + "@PJL SET QTY=" + std::to_string(copies) + "\n" +
           "@PJL XJAFILENAME=\"" + pjlName + "\"\n" + "@PJL ENTER LANGUAGE=PCLXL\n";
}

std::vector<std::string> JobFileWriter::gsArguments(const PrintOptions& options, const std::string& input,
                                                    const std::string& output)
{
    std::vector<std::string> args = {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dQUIET",
                                     options.color ? "-sDEVICE=pxlcolor" : "-sDEVICE=pxlmono", "-r600",
                                     options.paperSize == spool::kPaperA3 ? "-sPAPERSIZE=a3" : "-sPAPERSIZE=a4",
                                     "-dFIXEDMEDIA", "-dFitPage"};
    if (options.duplex != spool::kDuplexSimplex) args.push_back("-dDuplex");
    if (options.duplex == spool::kDuplexHorizontal) args.push_back("-dTumble");
    args.push_back("-sOutputFile=" + spool::gsOutputFile(output));
    // An absolute name never reads as an option.
    args.push_back("-f");
    args.push_back(fs::absolute(input).string());
    return args;
}

bool JobFileWriter::copyStream(std::FILE* in, std::FILE* out, bool a3Custom, std::string& error)
{
    std::string pending(kHeadBytes, '\0');
    pending.resize(std::fread(pending.data(), 1, pending.size(), in));
    size_t marker = pending.find(kPclXlMarker);
    if (marker == std::string::npos) return error = "the converter wrote no PCL XL stream", false;
    pending.erase(0, marker);
    char buffer[65536];
    for (;;) {
        size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) break;
        pending.append(buffer, n);
        if (!flushRewritten(pending, out, a3Custom, false)) return error = "cannot write the job file", false;
    }
    if (std::ferror(in)) return error = "cannot read the converted stream", false;
    if (!flushRewritten(pending, out, a3Custom, true)) return error = "cannot write the job file", false;
    return true;
}

bool JobFileWriter::convert(const std::string& output, std::string& error) const
{
    auto result = platform::runProcess(m_config.gsProgram, gsArguments(m_options, m_options.input, output),
                                       kGsTimeoutMs);
    if (!result.started) return error = "cannot start " + m_config.gsProgram + ": " + std::strerror(result.startError), false;
    if (result.timedOut) return error = "Ghostscript took too long and was stopped", false;
    if (!result.exited || result.exitCode != 0) return error = "Ghostscript could not convert " + m_options.input, false;
    return true;
}

bool JobFileWriter::write(const std::string& path, const std::string& workDir, std::string& error) const
{
    File out = createPrivate(path);
    if (!out) return error = "cannot write " + path, false;
    if (m_kind == InputKind::PjlJob) {
        // A finished job file from a driver goes through unchanged.
        File in = openFile(m_options.input, "rb");
        char buffer[65536];
        for (size_t n; in && (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;)
            if (!writeAll(out.get(), buffer, n)) return error = "cannot write " + path, false;
        return in && !std::ferror(in.get()) && std::fflush(out.get()) == 0;
    }
    std::string header = pjlHeader(pjlName(documentName()), m_options.copies);
    if (!writeAll(out.get(), header.data(), header.size())) return error = "cannot write " + path, false;
    if (m_kind == InputKind::PclXl) {
        File in = openFile(m_options.input, "rb");
        if (!in) return error = "cannot read " + m_options.input, false;
        if (!copyStream(in.get(), out.get(), false, error)) return false;
        return writeAll(out.get(), kUel.data(), kUel.size()) && std::fflush(out.get()) == 0;
    }
    std::string converted = workDir + "/.gs-" + std::to_string(::getpid()) + ".tmp-pxl";
    bool ok = convert(converted, error);
    if (ok) {
        File in = openFile(converted, "rb");
        ok = in && copyStream(in.get(), out.get(), m_options.paperSize == spool::kPaperA3, error);
    }
    ::unlink(converted.c_str());
    return ok && std::fflush(out.get()) == 0;
}
