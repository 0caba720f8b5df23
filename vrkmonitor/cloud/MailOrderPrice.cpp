/*
 * Prices a mail-order print from the merchant's tables. The price group picks the unit price,
 * binding adds a fee per copy, and freight is the fixed amount less one reduction. quote() joins
 * these parts, and freight() works from the printing cost that quote() computes first.
 */
#include "MailOrderPrice.h"

#include "CServicerManager.h"

std::string MailOrderPrice::priceGroupKey(const CServicer& servicer, int companyId, int weight)
{
    if (companyId != 0) return CServicer::kPriceRule;
    return servicer.hasPrices(CServicer::kSchoolVipPrice, weight) ? CServicer::kSchoolVipPrice : CServicer::kPriceRule;
}

money::Fen MailOrderPrice::bindingFee(const CServicer& servicer, bool binding, const std::u16string& name)
{
    if (!binding) return 0;
    const TextPair* pair = servicer.bindingByName(name);
    return pair ? pair->nPrice : money::Fen(0);
}

money::Fen MailOrderPrice::freight(const CServicer& servicer, money::Fen printing)
{
    // Freight is unknown when the merchant has none fixed or the printing cost is unknown.
    // Example: fixed 1000, reductions {5000: 300, 10000: 1000}, printing 12000; the 5000 entry is
    // met first in the map's order and matches, so the freight is 700, not 0.
    if (!servicer.nFixedFreight || !printing) return std::nullopt;
    const int64_t fixed = *servicer.nFixedFreight;
    for (const auto& [orderAmount, reduction] : servicer.mapFreightReductions)
        if (orderAmount <= *printing && reduction <= fixed) return fixed - reduction;
    return fixed;
}

MailOrderQuote MailOrderPrice::quote(const CServicer& servicer, const MailOrderPriceInput& in)
{
    MailOrderQuote q;
    const std::string group = priceGroupKey(servicer, in.companyId, in.weight);
    q.unit = servicer.unitPrice(group, in.weight, makePriceKey(in.colour, in.paperSize, in.duplex));
    q.binding = bindingFee(servicer, in.binding, in.bindingName);
    const money::Fen perCopy = money::mul(q.unit, in.pages);
    q.printing = money::mul(perCopy, in.copies);
    q.freight = freight(servicer, q.printing);
    q.total = money::add(q.freight, money::mul(money::add(perCopy, q.binding), in.copies));
    return q;
}
