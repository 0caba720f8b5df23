// Any bytes as the reply to each call of the mail-order program that reads one: the first byte
// picks the reader, the rest is the body. The pay accounts and the order's answer go through
// their readers as HttpReply; the address book and the merchant list with each merchant's
// configuration are fetched from a loopback fake that answers with the body cut at NUL bytes (the
// list, then each merchant's configuration, see ReplyPeer), and every price the merchants' rules
// give for a few rows must stay a whole, non-negative amount within the cap.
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

void merchants(unsigned char b)
{
    AddressRecord address;
    address.province = "p";
    const auto found = ServicerList::fetch(ReplyPeer::instance().baseUrl(), "fuzz-token", "7", address);
    if (!found) return;
    for (const ServicerFields& s : *found) {
        PrintOptions o;
        o.copies = PrintPrice::kMaxCopies;
        o.end_page = o.page_count = 9999;
        for (int i = 0; i < 4; ++i) {
            o.color = (b + i) % 2;
            o.size = 1 + (b + i) % 3;
            o.material = 1 + i % 2;
            o.duplex = i / 2;
            o.binding = b % 3;
            const auto price = PrintPrice::calc(&s, o);
            if (price && (price->total_price < 0 || price->total_price > money::kMaxFen || price->print_fee < 0 ||
                          price->binding_fee < 0))
                std::abort();
            (void)PrintPrice::option_line(&s, o);
        }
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
    default: ReplyPeer::instance().answer(body); merchants(b); break;
    }
    return 0;
}
