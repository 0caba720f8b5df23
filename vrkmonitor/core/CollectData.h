#pragma once
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>

// A small map of named text values.
class CollectData {
public:
    virtual ~CollectData() = default;

    // "" when the key was never stored.
    std::string getValue(const std::string& key) const;

    // Text as it is, integers as "%d", float and double as "%f"; any other type stores
    // nothing and gives false.
    template <class V>
    bool setValue(const std::string& key, const V& value)
    {
        if constexpr (std::is_convertible_v<const V&, std::string>) {
            store(key, std::string(value));
        } else if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>) {
            store(key, std::to_string(static_cast<long long>(value)));
        } else if constexpr (std::is_floating_point_v<V>) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%f", static_cast<double>(value));
            store(key, buf);
        } else {
            return false;
        }
        return true;
    }

private:
    void store(const std::string& key, std::string value);

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_values;
};
