/*
 * Resolves a merchant's prices in two steps, group key then paper weight, so every lookup here
 * shares priceGroup's nullptr for an absent key or weight.
 */
#include "CServicer.h"

const CPriceGroup* CServicer::priceGroup(const std::string& groupKey, int weight) const
{
    const auto it = mapPriceSystems.find(groupKey);
    return it == mapPriceSystems.end() ? nullptr : it->second.group(weight);
}

money::Fen CServicer::unitPrice(const std::string& groupKey, int weight, const std::string& ruleKey) const
{
    const CPriceGroup* group = priceGroup(groupKey, weight);
    return group ? group->unitPrice(ruleKey) : std::nullopt;
}

bool CServicer::hasPrices(const std::string& groupKey, int weight) const
{
    const CPriceGroup* group = priceGroup(groupKey, weight);
    return group && !group->mapRules.empty();
}

const TextPair* CServicer::bindingByName(const std::u16string& name) const
{
    // A linear scan in key order, so when two bindings share a name the one with the lower key is
    // returned.
    for (const auto& [key, binding] : mapBindings)
        if (binding.strName == name) return &binding;
    return nullptr;
}
