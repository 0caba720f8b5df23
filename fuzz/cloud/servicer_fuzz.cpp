// Any JSON text as a merchant entry and as its configuration, then a price from what was read:
// nothing may throw, overflow or report a negative amount.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/CServicerManager.h"
#include "cloud/MailOrderPrice.h"
#include "platform/JsonFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Json::Value doc;
    if (!jsonfields::parse(std::string_view(reinterpret_cast<const char*>(data), size), doc)) return 0;
    CServicer s = CServicerManager::readMerchant(doc);
    CServicerManager::readConfig(doc, s);
    for (int paper = 1; paper <= 4; ++paper) {
        MailOrderPriceInput in;
        in.paperSize = paper;
        in.colour = paper & 1;
        in.pages = 99999;
        in.copies = 9999;
        in.binding = true;
        if (!s.mapBindings.empty()) in.bindingName = s.mapBindings.begin()->second.strName;
        for (int weight : {60, 70}) {
            in.weight = weight;
            const MailOrderQuote q = MailOrderPrice::quote(s, in);
            if (q.total && (*q.total < 0 || *q.total > money::kMaxFen)) std::abort();
            if (q.freight && *q.freight < 0) std::abort();
        }
    }
    return 0;
}
