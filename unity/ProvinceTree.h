#pragma once
// China's provinces, their cities and their districts, from config/province.json beside the
// program: [{"name": P, "city": [{"name": C, "area": [D, ...]}]}]. A missing or broken file
// gives an empty tree.
#include <string>
#include <vector>

class ProvinceTree {
public:
    // Reads the file; false (and an empty tree) when it is missing or not in that shape.
    bool load(const std::string& path);
    // The program folder's config/province.json.
    static std::string defaultPath();

    bool empty() const { return m_provinces.empty(); }
    std::vector<std::u16string> provinces() const;
    // Empty for an index out of range.
    std::vector<std::u16string> cities(int province) const;
    std::vector<std::u16string> areas(int province, int city) const;

private:
    struct City {
        std::u16string name;
        std::vector<std::u16string> areas;
    };
    struct Province {
        std::u16string name;
        std::vector<City> cities;
    };
    std::vector<Province> m_provinces;
};
