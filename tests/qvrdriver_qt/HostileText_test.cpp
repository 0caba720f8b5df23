// Text from the service, a file name or a hand-over reaches the windows as it stands: markup in
// it is shown, never rendered.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>

#include "Config.h"
#include "MainWidget.h"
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

}  // namespace
