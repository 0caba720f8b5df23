/*
 * Holds the sixteen price rule keys in a fixed order (mono then colour, by paper size, then
 * simplex and duplex) and looks up a per-page price by key.
 */
#include "CPriceGroup.h"

const std::array<const char*, 16>& CPriceGroup::ruleKeys()
{
    static const std::array<const char*, 16> keys = {
        "mono_a4_s",  "mono_a4_d",  "mono_a3_s",  "mono_a3_d",  "mono_8k_s",  "mono_8k_d",  "mono_16k_s",  "mono_16k_d",
        "color_a4_s", "color_a4_d", "color_a3_s", "color_a3_d", "color_8k_s", "color_8k_d", "color_16k_s", "color_16k_d",
    };
    return keys;
}

money::Fen CPriceGroup::unitPrice(const std::string& ruleKey) const
{
    const auto it = mapRules.find(ruleKey);
    // An absent key and a price stored as unknown give the same empty result.
    return it == mapRules.end() ? std::nullopt : it->second;
}
