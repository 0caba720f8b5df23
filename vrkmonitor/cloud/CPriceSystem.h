#pragma once
// The price table of one group key ("school_vip_price" or "price_rule"): one group per paper weight.
#include <map>

#include "CPriceGroup.h"

class CPriceSystem {
public:
    virtual ~CPriceSystem() = default;

    // The group of a paper weight; nullptr when the merchant has none.
    const CPriceGroup* group(int weight) const
    {
        const auto it = mapGroups.find(weight);
        return it == mapGroups.end() ? nullptr : &it->second;
    }

    std::map<int, CPriceGroup> mapGroups;
};
