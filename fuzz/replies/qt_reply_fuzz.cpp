// Any bytes as the reply to each call of the mail-order program that reads one: the first byte
// picks the reader, the rest is the body. The pay accounts and the order's answer go through
// their readers as HttpReply; the address book and the merchant list with each merchant's
// configuration are fetched from a loopback fake that answers with the body cut at NUL bytes (the
// list, then each merchant's configuration, see ReplyPeer). For the merchants, the body's first
// nine bytes are a row's print options (copies, pages, colour, size, material, sides, binding, a
// few past each edge): a price the merchants' rules give is a whole, non-negative amount within
// the cap, its fees add up to it, and only options a row can hold are priced.
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Address.h"
#include "Alarm.h"
#include "AddressBookApi.h"
#include "HttpClient.h"
#include "Money.h"
#include "OrderRequest.h"
#include "PayAccount.h"
#include "PrintPrice.h"
#include "QuietQt.h"
#include "ReplyPeer.h"
#include "ServicerFields.h"
#include "ServicerList.h"

namespace {

HttpReply replyOf(const std::string& body, unsigned char b)
{
    HttpReply reply;
    reply.ok = b % 4 != 0;
    reply.curlCode = reply.ok ? 0 : 28;  // a time-out for the replies that did not come whole
    reply.status = reply.ok ? 200 : (b % 8 == 0 ? 0 : 500);
    reply.body = QString::fromUtf8(body.data(), static_cast<int>(body.size()));
    return reply;
}

void payAccounts(const HttpReply& reply)
{
    const auto accounts = PayAccount::read_list(reply);
    if (!accounts) return;
    for (const PayAccount& a : *accounts) {
        if (a.amount < 0 || a.amount > money::kMaxFen) std::abort();
        (void)a.label();
    }
}

void addressBook()
{
    const auto records = AddressBookApi(ReplyPeer::instance().baseUrl(), "fuzz-token").list();
    if (!records) return;
    for (const AddressRecord& r : *records) (void)Address::from_record(r);
}

// The print options a row can hold, from the input's bytes: a few past each edge too.
PrintOptions optionsOf(const std::string& bytes)
{
    const auto at = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0; };
    const auto small = [&](size_t i) { return static_cast<int>(static_cast<signed char>(at(i))) % 6; };
    PrintOptions o;
    o.copies = at(0) * 4 - 2;  // -2 to 1018, across kMaxCopies
    o.start_page = at(1) - 1;
    o.end_page = o.start_page + at(2) - 1;
    o.page_count = at(3) * 40;  // 0 (unknown) to 10200
    o.color = small(4);
    o.size = small(5);
    o.material = small(6);
    o.duplex = small(7);
    o.binding = small(8);
    return o;
}

// A price the merchant's rules give is a whole amount within the cap, for options a row can have.
void price(const ServicerFields& s, const PrintOptions& o)
{
    const auto price = PrintPrice::calc(&s, o);
    (void)PrintPrice::option_line(&s, o);
    if (!price) return;
    if (price->total_price < 0 || price->total_price > money::kMaxFen || price->print_fee < 0 ||
        price->binding_fee < 0 || price->print_fee + price->binding_fee != price->total_price)
        std::abort();
    if (o.copies < 1 || o.copies > PrintPrice::kMaxCopies || o.start_page < 1 || o.end_page < o.start_page ||
        (o.page_count > 0 && o.end_page > o.page_count))
        std::abort();
}

// The first kOptionBytes bytes are the print options; the rest the replies.
constexpr size_t kOptionBytes = 9;

void merchants(const std::string& input)
{
    const PrintOptions options = optionsOf(input.substr(0, kOptionBytes));
    ReplyPeer::instance().answer(input.size() > kOptionBytes ? input.substr(kOptionBytes) : std::string());
    AddressRecord address;
    address.province = "p";
    const auto found = ServicerList::fetch(ReplyPeer::instance().baseUrl(), "fuzz-token", "7", address);
    if (!found) return;
    for (const ServicerFields& s : *found) {
        price(s, options);
        // The most the list can order: every copy of every page.
        PrintOptions most = options;
        most.copies = PrintPrice::kMaxCopies;
        most.start_page = 1;
        most.end_page = most.page_count = 9999;
        price(s, most);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::alarmToFuzzingThread();
    if (size < 1) return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const unsigned char b = data[0] / 4;
    switch (data[0] % 4) {
    case 0: payAccounts(replyOf(body, b)); break;
    case 1: (void)OrderRequest::read_reply(replyOf(body, b)); break;
    case 2: ReplyPeer::instance().answer(body); addressBook(); break;
    default: merchants(body); break;
    }
    return 0;
}
