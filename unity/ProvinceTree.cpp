/*
 * Builds a tree of provinces, their cities and their districts from a JSON array file and answers
 * lookups by position in it. load clears and refills m_provinces; provinces, cities and areas only
 * read it. The indices given to cities and areas are positions in the lists that provinces and
 * cities returned, so both calls must see the same loaded tree.
 */
#include "ProvinceTree.h"

#include "platform/Folders.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

namespace {

// Names that are texts; other entries are skipped.
std::u16string nameOf(const Json::Value& v)
{
    return utf8ToWide(jsonfields::text(v, "name"));
}

}  // namespace

std::string ProvinceTree::defaultPath()
{
    return platform::programDir() + "/config/province.json";
}

bool ProvinceTree::load(const std::string& path)
{
    // Cleared first, so a failed load leaves an empty tree rather than the one loaded before.
    m_provinces.clear();
    Json::Value doc;
    if (!jsonfields::parse(jsonfields::readFile(path), doc) || !doc.isArray()) return false;
    for (const Json::Value& p : doc) {
        Province province{nameOf(p), {}};
        // A province without a name is dropped with all its cities, which moves the positions of
        // the provinces after it.
        if (province.name.empty()) continue;
        const Json::Value* cities = jsonfields::member(p, "city");
        if (cities && cities->isArray()) {
            for (const Json::Value& c : *cities) {
                City city{nameOf(c), {}};
                if (city.name.empty()) continue;
                const Json::Value* areas = jsonfields::member(c, "area");
                // Districts that are not non-empty strings are skipped; a city without an "area"
                // array keeps an empty list.
                if (areas && areas->isArray())
                    for (const Json::Value& a : *areas)
                        if (a.isString() && !a.asString().empty()) city.areas.push_back(utf8ToWide(a.asString()));
                province.cities.push_back(std::move(city));
            }
        }
        m_provinces.push_back(std::move(province));
    }
    // A well-formed array that yields no named province also counts as a failure.
    return !m_provinces.empty();
}

std::vector<std::u16string> ProvinceTree::provinces() const
{
    std::vector<std::u16string> names;
    for (const auto& p : m_provinces) names.push_back(p.name);
    return names;
}

std::vector<std::u16string> ProvinceTree::cities(int province) const
{
    std::vector<std::u16string> names;
    if (province < 0 || province >= static_cast<int>(m_provinces.size())) return names;
    for (const auto& c : m_provinces[province].cities) names.push_back(c.name);
    return names;
}

std::vector<std::u16string> ProvinceTree::areas(int province, int city) const
{
    // Out-of-range indices give an empty list rather than an error.
    if (province < 0 || province >= static_cast<int>(m_provinces.size())) return {};
    const auto& cities = m_provinces[province].cities;
    if (city < 0 || city >= static_cast<int>(cities.size())) return {};
    return cities[city].areas;
}
