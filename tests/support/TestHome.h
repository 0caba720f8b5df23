#pragma once
#include <filesystem>
#include <string>

// A private temporary home: HOME and the XDG folders point into it while the
// object lives, so no test touches the real home. Removed on destruction.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& rel) const { return m_path / rel; }

    static std::string readFile(const std::filesystem::path& p);
    static void writeFile(const std::filesystem::path& p, const std::string& content);

private:
    std::filesystem::path m_path;
};
