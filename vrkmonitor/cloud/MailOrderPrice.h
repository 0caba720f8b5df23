#pragma once
// The price of a mail-order print: unit price by material, colour, paper and duplex, binding per
// copy, and the merchant's freight lowered by at most one reduction. Pure functions of their input.
#include <string>

#include "CServicer.h"
#include "Money.h"

struct MailOrderPriceInput {
    int companyId = 0;  // 0: the personal account
    int weight = 70;    // paper material weight
    bool colour = false;
    int paperSize = 1;  // 1 A4, 2 A3, 3 8K, 4 16K
    bool duplex = false;
    int pages = 0;   // pages of one copy
    int copies = 0;
    bool binding = false;
    std::u16string bindingName;  // the chosen binding's name
};

struct MailOrderQuote {
    money::Fen unit;      // per page
    money::Fen binding;   // per copy
    money::Fen printing;  // unit x pages x copies
    money::Fen freight;   // after the reduction
    money::Fen total;     // unknown when any part is, or beyond the cap
};

class MailOrderPrice {
public:
    // "price_rule" for a company account; for the personal account "school_vip_price" when that
    // group has prices for the weight, else "price_rule".
    static std::string priceGroupKey(const CServicer& servicer, int companyId, int weight);
    // 0 without binding; the first binding of that name's price (0 when none has the name).
    static money::Fen bindingFee(const CServicer& servicer, bool binding, const std::u16string& name);
    // The freight after the first reduction, in ascending order amount, that the printing cost
    // reaches and that does not exceed the freight.
    static money::Fen freight(const CServicer& servicer, money::Fen printing);
    // freight + (unit x pages + binding) x copies.
    static MailOrderQuote quote(const CServicer& servicer, const MailOrderPriceInput& in);
};
