/*
 * Tests CComboxAutoMatch's two matching rules, first as pure functions and then on a live combo.
 * Select mode picks the item where the typed text occurs earliest, ignoring case. Filter mode
 * narrows the list to items that start with the text in exact case. Matching happens only once the
 * combo is made editable.
 */
#include "ui/CComboxAutoMatch.h"

#include <QLineEdit>

#include "UiTestSupport.h"

namespace {

TEST(ComboxAutoMatch, SelectModePicksTheEarliestMatchAnyCase)
{
    const struct {
        QStringList items;
        QString typed;
        int best;
    } cases[] = {
        {{"Beijing Road", "Road 5"}, "road", 1},
        {{"xab", "yab"}, "ab", 0},  // a tie keeps the earlier item
        {{"abc"}, "", -1},
        {{"abc"}, "zz", -1},
        {{"海淀区", "朝阳区"}, "阳", 1},
    };
    // Road 5 (match at position 0) beats Beijing Road (position 8); an empty text matches nothing
    // and gives -1.
    for (const auto& c : cases) EXPECT_EQ(CComboxAutoMatch::bestMatch(c.items, c.typed), c.best) << c.typed.toStdString();
}

TEST(ComboxAutoMatch, FilterModeListsEntriesStartingLikeTheText)
{
    const struct {
        QStringList master;
        QString typed;
        QStringList items;
        int best;
    } cases[] = {
        {{"abc", "xab", "ab"}, "ab", {"abc", "ab"}, 0},
        {{"abc", "xab"}, "zz", {"abc", "xab"}, -1},  // no match lists everything, nothing selected
        {{"abc", "xab"}, "", {"abc", "xab"}, -1},
        {{"Abc", "abc"}, "ab", {"abc"}, 0},  // exact case
    };
    for (const auto& c : cases) {
        const auto f = CComboxAutoMatch::filter(c.master, c.typed);
        EXPECT_EQ(f.items, c.items) << c.typed.toStdString();
        EXPECT_EQ(f.best, c.best) << c.typed.toStdString();
    }
}

TEST(ComboxAutoMatch, TypingMatchesOnlyInAnEditableCombo)
{
    testApp();
    CComboxAutoMatch combo;
    combo.addItemText("old");
    // resetItems clears the master list too, so old is gone before the two new items are added.
    combo.resetItems();
    combo.addItemText("abc");
    combo.addItemText("xab");
    EXPECT_EQ(combo.masterList(), (QStringList{"abc", "xab"}));
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.lineEdit(), nullptr);  // a drop-down list never matches

    combo.makeEditable();
    combo.setMatchMode(CComboxAutoMatch::FilterMode);
    combo.show();
    combo.lineEdit()->clear();
    // Typing narrows the list to abc and selects it. The edit keeps the typed text with the cursor
    // after it, instead of showing the full match.
    typeText(combo.lineEdit(), "ab");
    EXPECT_EQ(combo.count(), 1);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.lineEdit()->text(), "ab");
    EXPECT_EQ(combo.lineEdit()->cursorPosition(), 2);
    combo.hidePopup();
}

}  // namespace
