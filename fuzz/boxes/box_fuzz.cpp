// What a print box sends and what the account header is made of, all in memory: the discovery
// reply parser on any bytes, and the account header on any user name and password, which may
// only be written when it stays within its quoted PJL values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "jobs/BoxProber.h"
#include "jobs/PrinterRewrite.h"

namespace {

size_t lineBreaks(const std::vector<PrinterRewrite::Pass>& passes)
{
    size_t n = 0;
    for (const auto& pass : passes)
        for (char c : pass.second) n += c == '\n' || c == '\r';
    return n;
}

// The header for a user and password that the program accepts adds no line of its own.
void checkAccountHeader(const std::string& user, const std::string& password)
{
    if (!PrinterRewrite::safePjlText(user) || !PrinterRewrite::safePjlText(password)) return;
    const std::string& sharp = user;  // the Sharp account number takes the same road
    for (const char* model : {"bizhub C226", "Sharp 4110"}) {
        const std::string brand = model[0] == 'b' ? "KONICA MIN" : "Sharp";
        const auto passes = PrinterRewrite::accountPasses(user, password, brand, model, sharp);
        const auto plain = PrinterRewrite::accountPasses("u", "p", brand, model, "n");
        if (passes.size() != plain.size() || lineBreaks(passes) != lineBreaks(plain)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BoxProber::parseReply(reinterpret_cast<const char*>(data), size, "127.0.0.1");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find('\0');
    if (cut != std::string::npos && cut > 0 && cut + 1 < text.size())
        checkAccountHeader(text.substr(0, cut), text.substr(cut + 1));
    return 0;
}
