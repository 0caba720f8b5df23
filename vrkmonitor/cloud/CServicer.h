#pragma once
// One print merchant that delivers to the chosen address: what it prints, its bindings, its price
// tables and its freight. Copyable; the mail-order dialog keeps its own copy of the chosen one.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "CPriceSystem.h"
#include "Money.h"

// One binding the merchant offers.
struct TextPair {
    std::string strKey;        // equal to its map key
    std::u16string strName;    // shown in the binding combo
    money::Fen nPrice;         // per copy; unknown until a valid price was read
};

class CServicer {
public:
    static constexpr const char* kSchoolVipPrice = "school_vip_price";
    static constexpr const char* kPriceRule = "price_rule";

    virtual ~CServicer() = default;

    // Lookups; an absent group, weight or rule reads as nullptr or an unknown price.
    const CPriceGroup* priceGroup(const std::string& groupKey, int weight) const;
    money::Fen unitPrice(const std::string& groupKey, int weight, const std::string& ruleKey) const;
    // The group has rules for that weight.
    bool hasPrices(const std::string& groupKey, int weight) const;
    bool offersPaper(const std::u16string& size) const { return setPaperSizes.count(size) != 0; }
    // The first binding, in key order, with that name; nullptr when none has it.
    const TextPair* bindingByName(const std::u16string& name) const;

    std::u16string strName;
    std::u16string strDisplay;  // name + "（支持" + tags + "）"
    int nId = 0;                // sent as merchant_id
    std::u16string strProvince;
    std::u16string strCity;
    std::u16string strArea;
    std::u16string strAddress;
    std::string strLng;
    std::string strLat;
    std::u16string strTags;  // the tags joined by "/"
    std::set<std::u16string> setPaperSizes;
    bool isDuplex = false;
    bool isColor = false;
    money::Fen nFixedFreight = 0;  // unknown: the configuration gave no freight settings
    std::map<int64_t, int64_t> mapFreightReductions;  // order amount -> reduction, ascending
    money::Fen nPickUpFreight = 0;                    // kept, not charged by this client
    std::map<std::string, TextPair> mapBindings;
    std::map<std::string, CPriceSystem> mapPriceSystems;
};
