#include "PlainText.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>

#include "QtTestSupport.h"

namespace {

const QString kFsi(QChar(0x2068));
const QString kPdi(QChar(0x2069));

QString u(const char16_t* text) { return QString::fromUtf16(text); }

// Every line break and control class, as one line and as text of several lines.
TEST(PlainText, LineBreaksBecomeSpacesAndControlsGo)
{
    const struct {
        const char* what;
        QString text;
        QString oneLine;
        QString lines;  // a box, a tooltip, a wrapped label: LF alone breaks a line
    } cases[] = {
        {"CRLF", u(u"a\r\nb"), u(u"a b"), u(u"a\nb")},
        {"LF", u(u"a\nb"), u(u"a b"), u(u"a\nb")},
        {"bare CR", u(u"a\rb"), u(u"a b"), u(u"a b")},
        {"NEL", u(u"a\u0085b"), u(u"a b"), u(u"a b")},
        {"line separator", u(u"a\u2028b"), u(u"a b"), u(u"a b")},
        {"paragraph separator", u(u"a\u2029b"), u(u"a b"), u(u"a b")},
        {"tab", u(u"a\tb"), u(u"a b"), u(u"a\tb")},
        {"vertical tab and form feed", u(u"a\vb\fc"), u(u"a b c"), u(u"a b c")},
        {"\\x01", u(u"a\x01" u"b"), u(u"ab"), u(u"ab")},
        {"ESC", u(u"a\x1b[2Jb"), u(u"a[2Jb"), u(u"a[2Jb")},
        {"DEL and C1", u(u"a\x7f\u009b\u0090b"), u(u"ab"), u(u"ab")},
        {"NUL", QString(QChar(0)) + u(u"ab"), u(u"ab"), u(u"ab")},
        {"two breaks", u(u"地址\r\n\r\n号"), u(u"地址  号"), u(u"地址\n\n号")},
        {"outside the BMP", u(u"a\U0001F600b"), u(u"a\U0001F600b"), u(u"a\U0001F600b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plaintext::oneLine(c.text), c.oneLine);
        EXPECT_EQ(plaintext::rowText(c.text), c.oneLine);
        EXPECT_EQ(plaintext::isolated(c.text), c.lines);
    }
}

// A name cannot reorder itself or what stands beside it: overrides and embeddings go, and a
// name with right-to-left letters keeps to its own isolate.
TEST(PlainText, FileNamesAndTradeNumbersKeepTheirOrder)
{
    testApp();
    const struct {
        const char* what;
        QString text;
        QString shown;
    } cases[] = {
        {"right-to-left override in a file name", u(u"a\u202excod.pdf"), u(u"axcod.pdf")},
        {"override in a path", u(u"/etc/\u202efdp.exe"), u(u"/etc/fdp.exe")},
        {"embedding and marks", u(u"\u202bx\u200f.pdf\u202c\u200e"), u(u"x.pdf")},
        {"trade number", u(u"T2026\u202e0001"), u(u"T20260001")},
        {"a stray isolate close", u(u"a\u2069b"), u(u"ab")},
        {"an isolate left open", u(u"a\u2067b"), u(u"a\u2067b\u2069")},
        {"right-to-left letters", u(u"שלום.pdf"), kFsi + u(u"שלום.pdf") + kPdi},
        {"right-to-left letters with an override", u(u"\u202eשלום\r\n.exe"),
         kFsi + u(u"שלום .exe") + kPdi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plaintext::rowText(c.text), c.shown);
        EXPECT_EQ(plaintext::isolated(plaintext::oneLine(c.text)), c.shown);
        if (c.shown.startsWith(kFsi)) continue;  // a label isolates its whole text
        QLabel label;
        plaintext::setText(&label, QStringLiteral("文件：") + c.text);
        EXPECT_EQ(label.text(), QStringLiteral("文件：") + c.shown);
    }
    // A composed text keeps the isolates of its parts.
    const QString composed = u(u"金额：") + plaintext::isolated(u(u"שלום")) + u(u" 1.00元");
    EXPECT_EQ(plaintext::isolated(composed), composed);
}

TEST(PlainText, OneLinePlacesShowOneLineAndTextOfSeveralLinesKeepsItsOwn)
{
    testApp();
    const QString name = u(u"打印机\r\n二楼\u0085\x01\x1b");

    QLabel line;
    plaintext::setText(&line, plaintext::oneLine(name));
    EXPECT_EQ(line.text(), u(u"打印机 二楼 "));
    for (bool wrap : {false, true}) {
        QLabel lines;
        lines.setWordWrap(wrap);
        plaintext::setText(&lines, name);
        EXPECT_EQ(lines.text(), u(u"打印机\n二楼 "));
    }

    QComboBox combo;
    plaintext::addItem(&combo, name, 7);
    EXPECT_EQ(combo.itemText(0), u(u"打印机 二楼 "));
    EXPECT_EQ(combo.itemData(0), QVariant(7));
    EXPECT_FALSE(combo.itemData(0, Qt::ToolTipRole).toString().contains(QChar(0x1b)));

    // The refusals of a hand-over, one a line: a name's NEL never starts a line of its own.
    QWidget parent;
    QMessageBox* box = plaintext::openBox(QMessageBox::Information, u(u"提\r\n示\u0085"),
                                          u(u"文件不存在：a\u0085b.pdf\n文件不存在：c\u2028d\x01.pdf"), &parent);
    EXPECT_EQ(box->windowTitle(), u(u"提 示 "));
    EXPECT_EQ(box->text(), u(u"文件不存在：a b.pdf\n文件不存在：c d.pdf"));
    saveScreenshot(*box, QStringLiteral("handover_refusal_nel"));
    box->close();
}

}  // namespace
