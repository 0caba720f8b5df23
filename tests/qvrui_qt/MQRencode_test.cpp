#include "MQRencode.h"

#include <gtest/gtest.h>
#include <qrencode.h>

namespace {

// The symbol as libqrencode makes it for the login and pay windows.
struct Symbol {
    int width = 0;
    std::vector<bool> dark;
};
Symbol symbolOf(const std::string& text)
{
    Symbol s;
    QRcode* code = QRcode_encodeString(text.c_str(), 2, QR_ECLEVEL_M, QR_MODE_8, 1);
    s.width = code->width;
    for (int i = 0; i < code->width * code->width; ++i) s.dark.push_back(code->data[i] & 1);
    QRcode_free(code);
    return s;
}

TEST(MQRencode, FourHundredPixelsBlackOnWhiteWithoutMargin)
{
    struct Case {
        std::string text;
        int modules;
    };
    const Case cases[] = {
        {"https://127.0.0.1/m/x", 25},  // fits version 2: 16 pixels a module
        {"https://127.0.0.1/m/login?code=AbCdEf0123456789", 29},
        {std::string(60, 'a'), 33},
    };
    for (const Case& c : cases) {
        const QImage image = MQRencode::encode(QString::fromStdString(c.text));
        ASSERT_EQ(image.size(), QSize(400, 400)) << c.text;
        const Symbol s = symbolOf(c.text);
        ASSERT_EQ(s.width, c.modules) << c.text;
        for (int y = 0; y < s.width; ++y)
            for (int x = 0; x < s.width; ++x) {
                // The middle of each module, whose size varies by a pixel for other versions.
                const int px = (2 * x + 1) * 400 / (2 * s.width);
                const int py = (2 * y + 1) * 400 / (2 * s.width);
                const QRgb want = s.dark[y * s.width + x] ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                ASSERT_EQ(image.pixel(px, py), want) << c.text << " " << x << "," << y;
            }
        EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));  // a finder pattern touches the corner
    }
}

TEST(MQRencode, CaseSensitiveLatin1AndRefusals)
{
    EXPECT_NE(MQRencode::encode("abc"), MQRencode::encode("ABC"));
    EXPECT_EQ(MQRencode::encode(QStringLiteral("a张")), MQRencode::encode("a?"));
    EXPECT_TRUE(MQRencode::encode(QString()).isNull());
    EXPECT_TRUE(MQRencode::encode(QString(4000, 'x')).isNull());
}

}  // namespace
