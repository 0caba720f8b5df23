#pragma once
// The unit prices of one paper material in one price group, as the merchant's configuration
// gives them.
#include <array>
#include <map>
#include <string>

#include "Money.h"

class CPriceGroup {
public:
    virtual ~CPriceGroup() = default;

    // ("mono" | "color") + ("_a4" | "_a3" | "_8k" | "_16k") + ("_s" | "_d").
    static const std::array<const char*, 16>& ruleKeys();

    // The price per page for a rule key; unknown when the rule is absent or was not a price.
    money::Fen unitPrice(const std::string& ruleKey) const;

    int nId = 0;
    int nMaterialTypeId = 0;  // sent as the order's material
    std::u16string strMaterialName;
    int nWeight = 0;  // the key of the group in its price system
    int nCloudPriceId = 0;
    std::map<std::string, money::Fen> mapRules;  // rule key -> fen per page (unknown kept as such)
};
