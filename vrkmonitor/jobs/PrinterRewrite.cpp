/*
 * Rewrites a job file in place before it is sent, by running lists of byte search-and-replace
 * passes over it. accountPasses and rulePasses only build the pass lists from brand, model and job
 * settings, which keeps them testable without files. addUserPassword and applyRules build their
 * list and hand it to run, which skips passes whose bytes the file lacks and calls replaceInFile
 * for the rest. The Sharp duplex rule expects the account step to have run first, since it looks
 * for the ENTER LANGUAGE line in the form the Sharp account header leaves.
 */
#include "PrinterRewrite.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "log.h"
#include "toolkit.h"

namespace {

// The PJL line that hands over to PCL XL; the account and Sharp passes anchor on it.
const std::string kEnterPclXl = "\n@PJL ENTER LANGUAGE=PCLXL\n";
// The same line with one blank before its line end, which the Sharp account header writes in place
// of kEnterPclXl so later passes can tell the two apart.
const std::string kEnterPclXlSharp = "\n@PJL ENTER LANGUAGE=PCLXL \n";

std::string bytes(std::initializer_list<unsigned char> b)
{
    return std::string(b.begin(), b.end());
}

const std::string kDuplexMode1 = bytes({0xc0, 0x01, 0xf8, 0x35, 0xd1, 0x9a, 0x0b, 0x68, 0x10});
const std::string kDuplexMode0 = bytes({0xc0, 0x00, 0xf8, 0x35, 0xd1, 0x9a, 0x0b, 0x68, 0x10});
const std::string kCustomA3 = bytes({0xd1, 0x9a, 0x0b, 0x68, 0x10, 0xf8, 0x2f, 0xc0, 0x02, 0xf8, 0x30});
const std::string kNamedA3 = bytes({0xc8, 0xc0, 0x02, 0x41, 0x33, 0xf8, 0x25});
const std::string kEnumeratedA3 = bytes({0xc0, 0x05, 0xf8, 0x25});

bool oneOf(const std::string& text, std::initializer_list<const char*> values)
{
    for (const char* v : values)
        if (text == v) return true;
    return false;
}

bool isMfc8530(const PrinterRewrite::Job& job)
{
    return job.brand == "Brother" && job.model == "MFC-8530DN";
}

// A PJL line that sets `key` to exactly `value`: the number must end the line, so QTY=30 is never
// taken for QTY=3. Both line ends the drivers write are covered.
void replaceWholeValue(std::vector<PrinterRewrite::Pass>& passes, const std::string& key, int value)
{
    const std::string from = "\n@PJL SET " + key + "=" + std::to_string(value);
    const std::string to = "\n@PJL SET " + key + "=1";
    // With copies 3 this adds "\n@PJL SET QTY=3\r\n" -> "...=1\r\n" and the "\n" form; called for
    // QTY and COPIES, that is four passes.
    for (const char* eol : {"\r\n", "\n"}) passes.emplace_back(from + eol, to + eol);
}

// Streams the file looking for the bytes; false also when the file cannot be read.
bool fileContains(const std::string& path, const std::string& needle)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f || needle.empty()) return false;
    constexpr size_t kBuf = 1 << 20;
    // The buffer has room for one full read plus up to needle.size() - 1 carried bytes, so the
    // fread after the memmove always fits.
    std::unique_ptr<char[]> buf(new char[kBuf + needle.size()]);
    size_t keep = 0;
    size_t got;
    while ((got = std::fread(buf.get() + keep, 1, kBuf, f.get())) > 0) {
        const size_t len = keep + got;
        if (std::string_view(buf.get(), len).find(needle) != std::string_view::npos) return true;
        // Keep the tail so an occurrence across the buffer edge is still found.
        keep = std::min(len, needle.size() - 1);
        std::memmove(buf.get(), buf.get() + len - keep, keep);
    }
    return false;
}

}  // namespace

bool PrinterRewrite::safePjlText(const std::string& text)
{
    // Refuses a quote, which would end the quoted value, and any control character including CR
    // and LF, which would start a new PJL line.
    for (unsigned char c : text)
        if (c == '"' || c < 0x20 || c == 0x7f) return false;
    return true;
}

std::vector<PrinterRewrite::Pass> PrinterRewrite::accountPasses(const std::string& user, const std::string& password,
                                                                const std::string& brand, const std::string& model,
                                                                const std::string& sharpAccountNumber)
{
    // A KONICA MIN match without both user and password falls through and, as its brand is not
    // Sharp, gets no passes.
    if (brand == "KONICA MIN" && oneOf(model, {"bizhub C226", "bizhub C458", "bizhub 754", "bizhub C554"}) &&
        !user.empty() && !password.empty()) {
        return {{kEnterPclXl, kEnterPclXl + "@PJL SET KMCOETYPE = 2\n@PJL SET KMDRIVER=ON\n@PJL SET KMUSERNAME = \"" +
                                  user + "\"\n@PJL SET KMUSERKEY2 = \"" + password + "\"\n"}};
    }
    if (brand == "Sharp" && oneOf(model, {"Sharp 4110", "Sharp 365", "Sharp 4081", "Sharp 266"})) {
        if (sharpAccountNumber.empty()) {
            LOG_WARNING("No sharp_account_number configured; the job goes without an account line.");
            return {};
        }
        // The account line goes before the ENTER LANGUAGE line, which is written back with one
        // blank (kEnterPclXlSharp).
        return {{kEnterPclXl, "\n@PJL SET ACCOUNTNUMBER=\"" + sharpAccountNumber + "\"" + kEnterPclXlSharp}};
    }
    return {};
}

std::vector<PrinterRewrite::Pass> PrinterRewrite::rulePasses(const Job& job)
{
    std::vector<Pass> passes;
    // An else-if chain: only the first branch whose conditions hold adds passes, so e.g. a Ricoh
    // A3 job never gets copy rewrites.
    if (job.brand == "Fuji Xerox" && job.model == "workcentre 7855" && job.paperSize == 2 && job.duplex) {
        if (job.duplexType == 2)
            passes.emplace_back(kDuplexMode1, kDuplexMode0);
        else
            passes.emplace_back(kDuplexMode0, kDuplexMode1);
    } else if (job.brand == "Ricoh" && job.paperSize == 2) {
        passes.emplace_back(kCustomA3, kNamedA3);
    } else if (job.copies >= 2 && job.collate && isMfc8530(job)) {
        replaceWholeValue(passes, "QTY", job.copies);
        replaceWholeValue(passes, "COPIES", job.copies);
    } else if (job.copies >= 2 && !job.collate && isMfc8530(job)) {
        passes.emplace_back("\n@PJL SET QTY", "\n@PJL SET COPIES");
    } else if (job.copies >= 2 && job.brand == "Toshiba") {
        if (job.collate)
            passes.emplace_back("\n@PJL SET QTY", "\n@PJL SET COPIES");
        else
            passes.emplace_back("\n@PJL SET COPIES", "\n@PJL SET QTY");
    } else if (job.brand == "Sharp" && (job.model == "Sharp 4110" || job.model == "Sharp 365") && job.paperSize == 2) {
        if (job.duplex) {
            // Before the ENTER LANGUAGE line the account header left (one blank), or the driver's
            // own when no account number is configured.
            const std::string duplexLines = "\n@PJL SET DUPLEX=ON\n@PJL SET MEDIATYPE=DEFAULTMEDIATYPE";
            // The replacement ends in two blanks so neither this pass nor the next one, which
            // looks for no blank, can match the line again and insert the duplex lines twice.
            passes.emplace_back(kEnterPclXlSharp, duplexLines + "\n@PJL ENTER LANGUAGE=PCLXL  \n");
            passes.emplace_back(kEnterPclXl, duplexLines + kEnterPclXl);
        }
        passes.emplace_back(kCustomA3, kEnumeratedA3);
    }
    return passes;
}

bool PrinterRewrite::run(const std::string& path, const std::vector<Pass>& passes)
{
    if (passes.empty()) return true;
    // A file that cannot be opened for reading fails the whole step before any pass; fileContains
    // alone would just skip each pass.
    if (FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else {
        LOG_ERROR("Replace file content failed. %s", path.c_str());
        return false;
    }
    bool ok = true;
    // Passes run in order over the result of the ones before, and one failure does not stop the
    // rest.
    for (const auto& [from, to] : passes) {
        if (!fileContains(path, from)) continue;  // nothing to change: spare the file a rewrite
        if (!replaceInFile(path, from, to)) {
            LOG_ERROR("Replace file content failed. %s", path.c_str());
            ok = false;
        }
    }
    return ok;
}

PrinterRewrite::Account PrinterRewrite::addUserPassword(const std::string& path, const std::string& user,
                                                        const std::string& password, const std::string& brand,
                                                        const std::string& model, const std::string& sharpAccountNumber)
{
    if (path.empty()) return Account::EmptyPath;
    const auto passes = accountPasses(user, password, brand, model, sharpAccountNumber);
    if (passes.empty()) return Account::Done;
    // Only the texts this header writes matter (a Sharp header carries no user or password).
    const bool safe = brand == "KONICA MIN" ? safePjlText(user) && safePjlText(password)
                                            : safePjlText(sharpAccountNumber);
    if (!safe) {
        // The values themselves never reach the log.
        LOG_ERROR("Device account text holds a quote or a control character; refused.");
        return Account::UnsafeText;
    }
    // run's result is not passed on: once the text is accepted the outcome is Done whether or not
    // the rewrite succeeded, though a failure is logged.
    run(path, passes);
    return Account::Done;
}

void PrinterRewrite::applyRules(const std::string& path, const Job& job)
{
    // An empty list from rulePasses leaves the file untouched, as run returns at once.
    run(path, rulePasses(job));
}
