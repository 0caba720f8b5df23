/*
 * Keeps the named text values under one mutex; reading a key that was never stored gives an empty
 * string and inserts nothing.
 */
#include "CollectData.h"

std::string CollectData::getValue(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    return it == m_values.end() ? std::string() : it->second;
}

void CollectData::store(const std::string& key, std::string value)
{
    std::lock_guard lock(m_mutex);
    m_values[key] = std::move(value);
}
