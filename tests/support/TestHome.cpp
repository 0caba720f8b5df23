/*
 * Makes a unique folder under the temp directory with mkdtemp, creates the five subfolders, and
 * points HOME and the XDG variables at them for the whole process. The variables are not restored
 * afterwards. Destruction removes the tree.
 */
#include "TestHome.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TestHome::TestHome()
{
    std::string tmpl = (fs::temp_directory_path() / "vrktest.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    for (const char* sub : {"data", "runtime", "cache", "config", "Documents"}) fs::create_directories(m_path / sub);
    // The runtime folder is owner-only (0700), as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    fs::permissions(m_path / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", m_path.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_path / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_path / "runtime").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_path / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_path / "config").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (m_path / "Documents").c_str(), 1);
}

TestHome::~TestHome()
{
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(m_path, ec);
}

std::string TestHome::readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void TestHome::writeFile(const fs::path& p, const std::string& content)
{
    // The parent folder must already exist, and an existing file is replaced whole.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}
