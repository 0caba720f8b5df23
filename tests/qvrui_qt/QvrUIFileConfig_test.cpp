/*
 * Exercises the print-options panel against a row bound to a hand-made provider: each case sets
 * row fields or provider lists, binds the row with set_file, then drives the panel's named child
 * widgets and checks both what they show and what the row holds afterwards. The fixture gives the
 * row 12 pages and the ready status before any case runs, so totals can be worked by hand: the
 * unit price from the chosen material's rule, times the pages in range, plus the binding price,
 * times the copies. Widgets are found by object name, so a renamed widget fails its lookup with
 * that name in the message.
 */
#include "QvrUIFileConfig.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "Config.h"
#include "PrintPrice.h"
#include "QtTestSupport.h"
#include "QvrUIFile.h"
#include "Servicer.h"

namespace {

// A provider made by hand: three sizes with their materials, two bindings, and unit prices (fen per
// page) for the combinations the cases below choose.
void fillProvider(Servicer& s)
{
    s.name = QStringLiteral("城东快印");
    s.colors = {QStringLiteral("黑白"), QStringLiteral("彩色")};
    s.sizes = {QStringLiteral("A4"), QStringLiteral("A3"), QStringLiteral("6寸照片"), QStringLiteral("16K")};
    s.duplexes = {QStringLiteral("单面"), QStringLiteral("双面")};
    s.bindings = {QStringLiteral("不装订"), QStringLiteral("胶装")};
    // Parallel to bindings by index: the second binding adds 150 once per copy, as the copies step
    // below shows with 2 * (240 + 150).
    s.binding_prices = {0, 150};
    // Keyed by size name: 16K is among the sizes but has no entry here, so choosing it leaves the
    // material list empty.
    s.paper_materials = {
        {QStringLiteral("A4"), {{1, QStringLiteral("70g复印纸")}, {2, QStringLiteral("60g试卷纸")}}},
        {QStringLiteral("A3"), {{1, QStringLiteral("70g复印纸")}}},
        {QStringLiteral("6寸照片"), {{4, QStringLiteral("相片纸")}}},
    };
    // Rules are keyed by material id; the cases use "mono_a4_d" for both two-sided buttons, and no
    // rule has a 16K key.
    PriceRule copy;
    copy.materiel_type_id = 1;
    copy.prices = {{"mono_a4_s", 20}, {"mono_a4_d", 30}, {"color_a4_s", 80}, {"mono_a3_s", 40}};
    PriceRule exam;
    exam.materiel_type_id = 2;
    exam.prices = {{"mono_a4_s", 15}};
    PriceRule photo;
    photo.materiel_type_id = 4;
    photo.prices = {{"mono_c6_s", 100}, {"color_c6_s", 160}};
    // Each map key equals that rule's materiel_type_id, and it is the id a material item carries,
    // not its position in the list.
    s.price_rules = {{1, copy}, {2, exam}, {4, photo}};
}

class OptionsPanel : public ::testing::Test {
protected:
    // Order matters: set_status(EF_READY) after m_page_count = 12 gives the row a last page of 12,
    // which the page-range case relies on.
    void SetUp() override
    {
        fillProvider(provider);
        row = new QvrUIFile(config, QStringLiteral("tok"), QStringLiteral("7"), QString(), &host);
        row->m_servicer = &provider;
        row->m_page_count = 12;
        row->set_status(QvrUIFile::EF_READY);
    }
    template <class W>
    W* part(const char* name)
    {
        // EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a function
        // that returns a value; a missing widget is reported by name and a null comes back.
        W* w = panel.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* field(const char* name) { return part<QLineEdit>(name); }
    QPushButton* button(const char* name) { return part<QPushButton>(name); }
    QComboBox* combo(const char* name) { return part<QComboBox>(name); }
    // Types a whole number into a field, one key at a time as a user does, then leaves the field.
    void type(const char* name, const QString& digits)
    {
        QLineEdit* f = field(name);
        f->clear();
        // Each setText fires textChanged, so a handler on it sees every prefix, for example "1"
        // and then "10".
        for (const QChar c : digits) f->setText(f->text() + c);
        // Emitting editingFinished by hand runs the same handling as leaving the field, without
        // moving focus.
        emit f->editingFinished();
    }
    // A button counts as chosen when its style sheet carries the highlight colour.
    bool selected(const char* name) { return button(name)->styleSheet().contains("rgb(0, 168, 255)"); }
    QStringList items(const char* name)
    {
        QStringList texts;
        for (int i = 0; i < combo(name)->count(); ++i) texts << combo(name)->itemText(i);
        return texts;
    }
    // The first QMessageBox child of the panel, or null when no note is up.
    QMessageBox* note() { return panel.findChild<QMessageBox*>(); }
    void closeNote()
    {
        if (QMessageBox* box = note()) {
            box->close();
            // Waits until the box is gone from the panel's children, so a later note() cannot find
            // the closed one.
            pumpUntil([&] { return note() == nullptr; });
        }
    }

    // Declared first so that the QApplication exists before host and panel, the QWidget members
    // below, are constructed in declaration order.
    QApplication& app = testApp();
    // An empty path makes a row that never calls the server.
    const Config config{QString()};
    Servicer provider;
    QWidget host;
    QvrUIFile* row = nullptr;
    // Declared last, so it is destroyed first, before host and provider.
    QvrUIFileConfig panel;
};

// The fallback CJK font is taller than the one the panel was drawn for: the number fields and
// "至" are as tall as their text needs, and the rows still do not overlap.
TEST_F(OptionsPanel, FieldsAndCaptionsHoldTheirText)
{
    // The caption between the first-page and last-page fields.
    QLabel* to = part<QLabel>("label_8");
    EXPECT_GE(to->height(), to->sizeHint().height());
    for (const char* name : {"led_begin", "led_end", "led_copies"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(field(name)->height(), field(name)->sizeHint().height());
    }
    // The rows run top to bottom: page fields, then copies, then the colour buttons.
    EXPECT_LT(field("led_begin")->geometry().bottom(), field("led_copies")->geometry().top());
    EXPECT_LT(field("led_copies")->geometry().bottom(), button("btn_black")->geometry().top());
}

TEST_F(OptionsPanel, BindingShowsTheRowsOptions)
{
    // The row's codes as the cases use them: m_color 1 is colour, m_duplex 2 is short edge, m_size
    // 2 is A3, m_binding 1 the second binding.
    row->m_start_page = 2;
    row->m_end_page = 5;
    row->m_copies = 3;
    row->m_color = 1;
    row->m_duplex = 2;
    row->m_size = 2;
    row->m_binding = 1;
    panel.set_file(row);
    EXPECT_EQ(field("led_begin")->text(), "2");
    EXPECT_EQ(field("led_end")->text(), "5");
    EXPECT_EQ(field("led_copies")->text(), "3");
    EXPECT_TRUE(selected("btn_color"));
    EXPECT_FALSE(selected("btn_black"));
    EXPECT_TRUE(selected("btn_duplex_short"));
    EXPECT_FALSE(selected("btn_single") || selected("btn_duplex_long"));
    EXPECT_EQ(items("cbx_size"), (QStringList{"A4", "A3", "6寸照片", "16K"}));
    EXPECT_EQ(combo("cbx_size")->currentText(), "A3");
    // A3 offers only copy paper, so the material list holds one item.
    EXPECT_EQ(items("cbx_material"), QStringList{"70g复印纸"});
    EXPECT_EQ(combo("cbx_bind")->currentText(), "胶装");
    // Binding the row fills the widgets without writing anything back into it.
    EXPECT_EQ(row->m_binding, 1);
    EXPECT_EQ(row->m_start_page, 2);

    // A fixed size so the screenshot is the same each run.
    panel.resize(343, 378);
    panel.show();
    saveScreenshot(panel, "qvrui_options_panel");
}

TEST_F(OptionsPanel, OffersOnlyWhatTheProviderOffers)
{
    // Black and single-sided are expected to stay visible even when the provider lists are empty.
    struct Case {
        QVector<QString> colors, duplexes;
        bool colour, twoSided;
    } cases[] = {
        {{"黑白", "彩色"}, {"单面", "双面"}, true, true},
        {{"黑白"}, {"单面", "双面"}, false, true},
        {{"黑白", "彩色"}, {"单面"}, true, false},
        {{}, {}, false, false},
    };
    // Shown first, because isVisible is false for every widget of a window that was never shown.
    panel.show();
    for (const Case& c : cases) {
        provider.colors = c.colors;
        provider.duplexes = c.duplexes;
        // Binding the same row again makes the panel read the changed lists.
        panel.set_file(row);
        EXPECT_EQ(button("btn_color")->isVisible(), c.colour) << c.colors.size();
        EXPECT_EQ(button("btn_duplex_long")->isVisible(), c.twoSided);
        EXPECT_EQ(button("btn_duplex_short")->isVisible(), c.twoSided);
        EXPECT_TRUE(button("btn_black")->isVisible() && button("btn_single")->isVisible());
    }
}

// Prices computed by hand from the provider above, for pages 1 to 12 and one copy.
TEST_F(OptionsPanel, EveryChangeGoesToTheRowAndRepricesIt)
{
    panel.set_file(row);
    // 12 pages at 20 each (black, A4, single-sided, copy paper) = 240.
    EXPECT_EQ(row->m_total_price, 12 * 20);
    // Each step acts on one widget and gives the expected total: material takes exam paper at 15,
    // so 2 * (180 + 150) = 660; pages 3 to 12 are 10 pages, so 2 * (150 + 150) = 600; A3 has only
    // copy paper, at 40, so 2 * (400 + 150) = 1100.
    struct Step {
        const char* what;
        std::function<void()> act;
        int64_t total;
    } steps[] = {
        {"colour", [&] { button("btn_color")->click(); }, 12 * 80},
        {"black", [&] { button("btn_black")->click(); }, 12 * 20},
        {"long edge", [&] { button("btn_duplex_long")->click(); }, 12 * 30},
        {"short edge prices the same", [&] { button("btn_duplex_short")->click(); }, 12 * 30},
        {"single", [&] { button("btn_single")->click(); }, 12 * 20},
        {"binding", [&] { combo("cbx_bind")->setCurrentIndex(1); }, 12 * 20 + 150},
        {"copies", [&] { button("btn_copies_add")->click(); }, 2 * (12 * 20 + 150)},
        {"material", [&] { combo("cbx_material")->setCurrentIndex(1); }, 2 * (12 * 15 + 150)},
        {"pages", [&] { type("led_begin", "3"); }, 2 * (10 * 15 + 150)},
        {"size", [&] { combo("cbx_size")->setCurrentText("A3"); }, 2 * (10 * 40 + 150)},
    };
    for (const Step& s : steps) {
        s.act();
        // Each step must leave the row priced, not only change its total.
        EXPECT_FALSE(row->m_price_error) << s.what;
        EXPECT_EQ(row->m_total_price, s.total) << s.what;
    }
    // Final codes: black, single-sided, second binding, two copies, A3.
    EXPECT_EQ(row->m_color, 0);
    EXPECT_EQ(row->m_duplex, 0);
    EXPECT_EQ(row->m_binding, 1);
    EXPECT_EQ(row->m_copies, 2);
    EXPECT_EQ(row->m_size, 2);
    EXPECT_EQ(row->m_material, 1) << "A3 has no exam paper: its first material is taken";
    EXPECT_EQ(row->m_start_page, 3);
}

TEST_F(OptionsPanel, ASizeChangeKeepsTheMaterialWhenTheSizeOffersIt)
{
    // Exam paper, which only A4 offers.
    row->m_material = 2;
    panel.set_file(row);
    EXPECT_EQ(combo("cbx_material")->currentText(), "60g试卷纸");
    combo("cbx_size")->setCurrentText("6寸照片");
    EXPECT_EQ(items("cbx_material"), QStringList{"相片纸"});
    // The photo size's code is 5, not its position 2 in the provider's list.
    EXPECT_EQ(row->m_size, 5);
    EXPECT_EQ(row->m_material, 4) << "the item's material id, which keys its price rule";
    combo("cbx_size")->setCurrentText("A4");
    // A4 does not offer material 4, so the first A4 material is taken.
    EXPECT_EQ(combo("cbx_material")->currentText(), "70g复印纸");
    combo("cbx_material")->setCurrentIndex(1);
    combo("cbx_size")->setCurrentText("16K");
    // 16K has no materials, so the combo is left empty.
    EXPECT_EQ(combo("cbx_material")->count(), 0);
    EXPECT_EQ(row->m_size, 4);
    EXPECT_EQ(row->m_material, 1);
    EXPECT_TRUE(row->m_price_error) << "no rule prices 16K";
}

TEST_F(OptionsPanel, ASizeTheProviderLacksGivesWayToItsFirstSize)
{
    // A size code the provider's list does not contain.
    row->m_size = 3;  // 8K
    row->m_material = 4;
    panel.set_file(row);
    EXPECT_EQ(combo("cbx_size")->currentText(), "A4");
    EXPECT_EQ(row->m_size, 1);
    EXPECT_EQ(items("cbx_material"), (QStringList{"70g复印纸", "60g试卷纸"}));
    // Material 4 is not offered on A4, so A4's first material, id 1, is taken and the row prices
    // at 12 * 20.
    EXPECT_EQ(row->m_material, 1);
    EXPECT_FALSE(row->m_price_error);
}

TEST_F(OptionsPanel, ABindingIndexThisProviderLacksStartsOver)
{
    // Beyond the provider's two bindings.
    row->m_binding = 5;
    panel.set_file(row);
    EXPECT_EQ(row->m_binding, 0);
    EXPECT_EQ(combo("cbx_bind")->currentIndex(), 0);
    EXPECT_FALSE(row->m_price_error);
}

TEST_F(OptionsPanel, AnotherProviderStartsOverWhatItDoesNotOffer)
{
    panel.set_file(row);
    combo("cbx_bind")->setCurrentIndex(1);
    button("btn_color")->click();
    button("btn_duplex_long")->click();
    // Calling update_servicer with the provider the row already has.
    row->update_servicer(&provider);
    EXPECT_EQ(row->m_binding, 1) << "the same provider again keeps every choice";
    EXPECT_EQ(row->m_color, 1);
    EXPECT_EQ(row->m_duplex, 1);

    Servicer other;
    fillProvider(other);
    // Same index count, but the second binding has a different name.
    other.bindings = {QStringLiteral("不装订"), QStringLiteral("骑马钉")};
    other.colors = {QStringLiteral("黑白")};
    other.duplexes = {QStringLiteral("单面")};
    row->update_servicer(&other);
    EXPECT_EQ(row->m_binding, 0) << "index 1 would name another binding here";
    EXPECT_EQ(row->m_color, 0) << "this provider prints no colour";
    EXPECT_EQ(row->m_duplex, 0) << "nor two-sided";
    panel.set_file(row);
    EXPECT_EQ(combo("cbx_bind")->currentText(), QStringLiteral("不装订"));
    // Binding the row now shows the reset choices, and the price is the plain 12 * 20 = 240.
    EXPECT_TRUE(selected("btn_black") && selected("btn_single"));
    EXPECT_EQ(row->m_total_price, 12 * 20);
}

TEST_F(OptionsPanel, PageRangeStaysWithinTheDocument)
{
    panel.set_file(row);
    // One past the row's 12 pages.
    type("led_begin", "13");
    ASSERT_NE(note(), nullptr);
    EXPECT_EQ(note()->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(note()->text(), QStringLiteral("不能超过文件页数"));
    EXPECT_EQ(field("led_begin")->text(), "12");
    EXPECT_EQ(row->m_start_page, 12) << "a first page above the last one becomes the last page";
    closeNote();

    type("led_begin", "1");
    type("led_end", "13");
    ASSERT_NE(note(), nullptr);
    EXPECT_EQ(field("led_end")->text(), "12");
    EXPECT_EQ(row->m_end_page, 12);
    closeNote();

    // First page 5 with last page 3 is refused without a note.
    type("led_begin", "5");
    type("led_end", "3");
    EXPECT_EQ(note(), nullptr);
    EXPECT_EQ(row->m_end_page, 12) << "a last page below the first one is not taken";
    EXPECT_EQ(field("led_end")->text(), "12") << "leaving the field shows the row's page again";
    // The intermediate "1" lies below the first page 5; the field must still end at 10.
    type("led_end", "10");
    EXPECT_EQ(row->m_end_page, 10) << "typing 1 then 10 reaches 10";

    // Does nothing when no note is up.
    closeNote();
    // A second row on the stack, bound with its range reversed; the panel is bound back to row
    // before this one goes out of scope.
    QvrUIFile other(config, QStringLiteral("tok"), QStringLiteral("7"), QString(), &host);
    other.m_servicer = &provider;
    other.m_page_count = 12;
    other.m_start_page = 9;
    other.m_end_page = 4;
    panel.set_file(&other);
    ASSERT_NE(note(), nullptr) << "binding a row whose range is upside down";
    EXPECT_EQ(other.m_start_page, 4);
    EXPECT_EQ(field("led_begin")->text(), "4");
    closeNote();
    panel.set_file(row);

    // Empty and zero entries are expected to leave every value as it was (5, 10 and 1) and raise
    // no note.
    for (const char* name : {"led_begin", "led_end", "led_copies"}) {
        type(name, "");
        type(name, "0");
    }
    EXPECT_EQ(row->m_start_page, 5);
    EXPECT_EQ(row->m_end_page, 10);
    EXPECT_EQ(row->m_copies, 1);
    EXPECT_EQ(note(), nullptr);
}

TEST_F(OptionsPanel, AnUnknownPageCountCannotBeRaised)
{
    row->m_page_count = 0;
    // With 0 pages, a last page of 0 and a price error are expected.
    row->set_status(QvrUIFile::EF_READY);  // the last page becomes 0: the row is not priced
    panel.set_file(row);
    closeNote();
    // The last page is expected to stay 0 and the row to stay unpriced.
    type("led_end", "3");
    EXPECT_EQ(row->m_end_page, 0);
    EXPECT_TRUE(row->m_price_error);
}

TEST_F(OptionsPanel, CopiesStayBetweenOneAndTheCap)
{
    panel.set_file(row);
    // The cap as the copies field shows it.
    const QString cap = QString::number(PrintPrice::kMaxCopies);
    struct Case {
        const char* what;
        QString shown;
        const char* press;
        QString after;
    } cases[] = {
        {"minus at 1", "1", "btn_copies_sub", "1"},
        {"minus on an empty field", "", "btn_copies_sub", "1"},
        {"plus on an empty field", "", "btn_copies_add", "1"},
        {"plus", "4", "btn_copies_add", "5"},
        {"plus at the cap", cap, "btn_copies_add", cap},
    };
    // setText without editingFinished: the button press alone has to read the field, treating an
    // empty one as 1.
    for (const Case& c : cases) {
        field("led_copies")->setText(c.shown);
        button(c.press)->click();
        EXPECT_EQ(field("led_copies")->text(), c.after) << c.what;
        EXPECT_EQ(row->m_copies, c.after.toInt()) << c.what;
    }
    // A number far beyond int range is expected to end at the cap, not at zero or an error.
    type("led_copies", "123456789012345678901234");
    EXPECT_EQ(row->m_copies, PrintPrice::kMaxCopies);
    EXPECT_EQ(field("led_copies")->text(), cap);
    EXPECT_FALSE(row->m_price_error);
}

TEST_F(OptionsPanel, ARemovedRowIsNoLongerEdited)
{
    panel.set_file(row);
    // Deleting the row must clear the panel's file() before any widget is touched.
    delete row;
    row = nullptr;
    EXPECT_EQ(panel.file(), nullptr);
    button("btn_color")->click();
    button("btn_copies_add")->click();
    type("led_begin", "2");
    combo("cbx_size")->setCurrentIndex(1);
    // Reaching here without a crash is the check.
    SUCCEED();
}

TEST_F(OptionsPanel, ARowWithoutProviderLeavesTheWidgets)
{
    panel.set_file(row);
    // No provider is set on this row.
    QvrUIFile other(config, QStringLiteral("tok"), QStringLiteral("7"), QString(), &host);
    panel.set_file(&other);
    EXPECT_EQ(panel.file(), &other);
    // The size list still holds the previous provider's four sizes.
    EXPECT_EQ(combo("cbx_size")->count(), 4);
    combo("cbx_size")->setCurrentIndex(2);
    EXPECT_EQ(other.m_size, 1) << "no provider: the size change does nothing";
    // Neither the new row nor the previous one takes the change.
    EXPECT_EQ(row->m_size, 1);
}

// The provider's names are outside text: a control in one cannot reorder the panel, a long one
// cannot widen it, and the choice still keys the material and its price.
TEST_F(OptionsPanel, TheProvidersNamesAreShownAsPlainBoundedText)
{
    // U+202E is the Unicode right-to-left override.
    const QString rlo = QString(QChar(0x202E)) + QStringLiteral("纸试卷g06");
    provider.paper_materials[QStringLiteral("A4")] = {{1, QStringLiteral("70g复印纸")}, {2, rlo}};
    // A binding name of 10000 characters.
    provider.bindings = {QStringLiteral("不装订"), QString(10000, QLatin1Char('N'))};
    panel.set_file(row);
    const int width = panel.width();
    EXPECT_FALSE(items("cbx_material").join("").contains(QChar(0x202E)));
    // Each binding item is expected to be cut to at most 301 characters.
    for (const QString& text : items("cbx_bind")) EXPECT_LE(text.size(), 301);
    combo("cbx_material")->setCurrentIndex(1);
    EXPECT_EQ(row->m_material, 2);
    combo("cbx_bind")->setCurrentIndex(1);
    // Choosing the long binding must not grow the panel.
    EXPECT_EQ(panel.width(), width);
    combo("cbx_size")->setCurrentIndex(1);
    // Index 1 is A3, whose materials are found by its name.
    EXPECT_EQ(items("cbx_material"), QStringList{"70g复印纸"}) << "the size's own name finds its materials";
}
}  // namespace
