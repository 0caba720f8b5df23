/*
 * Checks where documentsFolder points. A folder the desktop names is used only when it exists, and
 * a named but missing folder falls back to home rather than to "Documents". With no name,
 * "Documents" is used when present, otherwise home.
 */
#include "DocumentsFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>

#include "TestHome.h"

namespace {

struct Case {
    const char* name;
    bool namedByDesktop;  // user-dirs.dirs calls it "文档"
    bool namedExists;
    bool usualExists;     // "Documents", the name when the desktop gives none
    const char* expected;  // below home; "" is home itself
};

TEST(DocumentsFolder, TheDesktopsNameWhenThereOtherwiseHome)
{
    const Case cases[] = {
        {"named and there", true, true, true, "文档"},
        {"named but missing", true, false, true, ""},
        {"unnamed, the usual folder there", false, false, true, "Documents"},
        {"unnamed, the usual folder missing", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        if (c.namedByDesktop) TestHome::writeFile(home / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
        if (c.namedExists) std::filesystem::create_directories(home / "文档");
        // The test home has "Documents" unless a case removes it.
        if (!c.usualExists) std::filesystem::remove(home / "Documents");
        // cleanPath makes trailing separators and "." parts irrelevant to the comparison.
        EXPECT_EQ(QDir::cleanPath(documentsFolder()), QDir::cleanPath(QString::fromStdString((home / c.expected).string())));
    }
}

}  // namespace
