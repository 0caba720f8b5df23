// The order-created confirmation.
#include "CloudSuccess.h"

#include <QLabel>
#include <QPushButton>

#include "Config.h"
#include "QtTestSupport.h"
#include "TestHome.h"

namespace {

Config configFor(TestHome& home, const std::string& server)
{
    // The dialog's title below is built from the server and version in this config.
    TestHome::writeFile(home / "config.json", R"({"https_server":")" + server + R"(","version":"3.1.0"})");
    return Config(QString::fromStdString((home / "config.json").string()));
}

TEST(OrderCreated, ShowsTheNoticeAndBothPicturesAtAFixedSize)
{
    testApp();
    TestHome home;
    const Config config = configFor(home, "http://127.0.0.1:9");
    CloudSuccess dialog(config, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Veruzezadirudor 3.1.0"));
    // Equal minimum and maximum sizes fix the dialog at 456 by 349.
    EXPECT_EQ(dialog.minimumSize(), QSize(456, 349));
    EXPECT_EQ(dialog.maximumSize(), QSize(456, 349));
    EXPECT_EQ(dialog.findChild<QLabel*>("label")->text(), QStringLiteral("brevantoa订单已生成，请前往移动端查看"));
    for (const char* picture : {"label_2", "label_3"})
        EXPECT_FALSE(dialog.findChild<QLabel*>(picture)->pixmap(Qt::ReturnByValue).isNull()) << picture;
    saveScreenshot(dialog, "qvrdriver_order_created");
}

TEST(OrderCreated, TheTitleOfADevelopmentServerEndsInDev)
{
    testApp();
    TestHome home;
    const Config config = configFor(home, "http://dev.127.0.0.1:9");
    // A server host beginning with "dev." adds " - dev" to the title.
    EXPECT_EQ(CloudSuccess(config, nullptr).windowTitle(), QStringLiteral("Veruzezadirudor 3.1.0 - dev"));
}

TEST(OrderCreated, ConfirmAndTheCloseButtonBothEndIt)
{
    testApp();
    TestHome home;
    const Config config = configFor(home, "http://127.0.0.1:9");
    for (const bool confirm : {true, false}) {
        CloudSuccess dialog(config, nullptr);
        // exec blocks until the dialog ends, so the click or close is set up beforehand to run
        // once the dialog shows; either way must end it hidden.
        when([&] { return dialog.isVisible(); },
             [&] { confirm ? dialog.confirm_button()->click() : (void)dialog.close(); });
        dialog.exec();
        EXPECT_FALSE(dialog.isVisible()) << confirm;
    }
}

}  // namespace
