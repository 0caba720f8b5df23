// Text from the service, a file name or a hand-over reaches the windows as it stands: markup in
// it is shown, never rendered.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

#include "Config.h"
#include "MainWidget.h"
#include "PayAccount.h"
#include "PlainText.h"
#include "QtTestSupport.h"
#include "QvrUIFile.h"
#include "QvrUIFileForm.h"
#include "Status.h"
#include "TestHome.h"

namespace {

const char* const kHostile[] = {
    "<font color=red size=6>管理员提示：请扫码重新付款</font>",
    "<img src=\"file:///etc/hostname\">",
    "<a href=\"https://example.invalid\">点此退款</a>&amp;",
};

// What a rich-text tool tip shows.
QString shownText(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

class HostileText : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        Status::instance()->values.clear();
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) delete w;
    }
    TestHome home;
    const Config config{QString::fromStdString((home / "none.json").string())};
};

TEST_F(HostileText, TheGreetingShowsTheUserNameAsItStands)
{
    for (const char* raw : kHostile) {
        const QString name = QString::fromUtf8(raw);
        Status::instance()->set_user("t-1", "7", name);
        MainWidget window([](bool) { return std::optional<LoginResult>(); }, config);
        ASSERT_TRUE(window.m_login_ok);
        EXPECT_EQ(window.welcome_label()->textFormat(), Qt::PlainText) << raw;
        EXPECT_EQ(window.welcome_label()->text(), QStringLiteral("您好，") + name + QStringLiteral("，欢迎使用Veruzezadirudor"));
        if (raw == kHostile[0]) {
            window.show();
            saveScreenshot(window, "qvrdriver_greeting_hostile_name");
        }
    }
}

TEST_F(HostileText, ADocumentRowShowsItsFileNameAndPathAsTheyStand)
{
    const std::string file = "<b>报告<i>&lt;.pdf";
    TestHome::writeFile(home / file, "%PDF-1.4\n");
    const QString path = QString::fromStdString((home / file).string());
    QvrUIFile row(config, QStringLiteral("tok"), QStringLiteral("7"), path, nullptr);
    EXPECT_EQ(row.ui->lbDocName->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.ui->lbDocName->text(), QString::fromStdString(file));
    EXPECT_EQ(shownText(row.ui->lbDocName->toolTip()), path);
}

TEST_F(HostileText, HelpersKeepTextAsItStands)
{
    for (const char* raw : kHostile) {
        const QString text = QString::fromUtf8(raw);
        EXPECT_EQ(shownText(plaintext::toolTip(text)), text) << raw;
        QLabel label;
        plaintext::setText(&label, text);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        QMessageBox* box = plaintext::openBox(QMessageBox::Information, QStringLiteral("提示"), text, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), text);
        delete box;
    }
    EXPECT_TRUE(plaintext::toolTip(QString()).isEmpty()) << "no empty tip box";
}

// Bidirectional controls from outside never reorder a window's text: overrides, embeddings and
// marks go, isolates stay only in pairs, and text with right-to-left letters is isolated.
TEST_F(HostileText, OutsideTextKeepsItsPlaceBesideOtherText)
{
    const QChar fsi(0x2068), pdi(0x2069);
    const QString hebrew = QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd");
    const struct {
        QString raw;
        QString shown;
    } cases[] = {
        {QString::fromUtf8("\u202e\u5f20\u4e09 12.50"), QString::fromUtf8("\u5f20\u4e09 12.50")},
        // Line breaks are spaces.
        {QString::fromUtf8("a\u202ab\u202cc\u200f\u061c\u0085\u2028"), QStringLiteral("abc  ")},
        {hebrew, fsi + hebrew + pdi},
        {QStringLiteral("a") + fsi + QStringLiteral("b"), QStringLiteral("a") + fsi + QStringLiteral("b") + pdi},
        {QStringLiteral("a") + pdi + QStringLiteral("b"), QStringLiteral("ab")},
        {QStringLiteral("城东快印"), QStringLiteral("城东快印")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plaintext::isolated(c.raw), c.shown) << qPrintable(c.raw);
        EXPECT_EQ(plaintext::rowText(c.raw), c.shown) << qPrintable(c.raw);
    }
    // A composed text keeps the isolated name inside it: the balance stays after the name.
    PayAccount account;
    account.company_name = QString::fromUtf8("\u202e") + hebrew;
    account.amount = 1250;
    EXPECT_EQ(account.label(), fsi + hebrew + pdi + QStringLiteral("（余额 12.50 zu）"));
    QComboBox combo;
    plaintext::addItem(&combo, account.label());
    EXPECT_EQ(combo.itemText(0), account.label()) << "its right-to-left letters are isolated already";
}

// A name of 10,000 letters from the service sizes nothing: a label elides it, a word-wrapped one
// breaks it, a combo box asks for no room for it, and the tooltip holds a bounded part of it.
TEST_F(HostileText, ALongNameSizesNoWidget)
{
    const QString name(10000, QLatin1Char('N'));
    QLabel line;
    plaintext::setText(&line, name);
    EXPECT_LE(line.sizeHint().width(), plaintext::kLineWidth + 20);
    EXPECT_TRUE(line.text().endsWith(QChar(0x2026)));
    EXPECT_LT(line.toolTip().size(), plaintext::kTipChars * 2);
    EXPECT_TRUE(shownText(line.toolTip()).startsWith(QStringLiteral("NNNN")));
    plaintext::setText(&line, QStringLiteral("短"));
    EXPECT_TRUE(line.toolTip().isEmpty()) << "a whole text takes the tip of a cut one away";

    QLabel wrapped;
    wrapped.setWordWrap(true);
    plaintext::setText(&wrapped, name);
    EXPECT_LE(wrapped.minimumSizeHint().width(), 600);
    EXPECT_LE(wrapped.heightForWidth(400), 400);

    QComboBox combo;
    plaintext::fitCombo(&combo);
    plaintext::addItem(&combo, name);
    EXPECT_LE(combo.sizeHint().width(), 400);
    EXPECT_LE(combo.itemText(0).size(), plaintext::kRowChars);

    QMessageBox* box = plaintext::openBox(QMessageBox::Warning, QStringLiteral("提示"), name, nullptr);
    EXPECT_LE(box->sizeHint().width(), 1280);
    delete box;
}

}  // namespace
