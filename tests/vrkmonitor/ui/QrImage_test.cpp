/*
 * Checks createQrImage against libqrencode's own encoding of the same text. The image must be
 * three pixels per module with a four-module margin and have an alpha channel. For empty or
 * oversized text it must return false and leave the target image untouched, and oversized text
 * must produce one short log line.
 */
#include "QrImage.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <string>
#include <vector>

#include "log.h"

namespace {

QRgb pixel(const QImage& image, int x, int y)
{
    return image.pixel(x, y);
}

TEST(QrImage, GeometryAndColoursFollowTheModules)
{
    for (const std::string text : {"a", "https://127.0.0.1/w1/Login/qr?code=AbCdEf0123456789"}) {
        QImage image;
        ASSERT_TRUE(createQrImage(image, text));
        // The reference encoding uses level H and 8-bit mode with version 0, letting the library
        // pick the smallest version that fits, and the image must match it module for module.
        QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1);
        ASSERT_NE(code, nullptr);
        // Four margin modules on each side at three pixels each: a 21-module version-one code
        // gives (21 + 8) * 3 = 87 pixels.
        const int side = (code->width + 8) * 3;
        EXPECT_EQ(image.size(), QSize(side, side)) << text;
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(pixel(image, 0, 0), qRgba(200, 200, 200, 200));    // margin
        EXPECT_EQ(pixel(image, 11, 12), qRgba(200, 200, 200, 200));  // last margin column
        for (int y = 0; y < code->width; ++y)
            for (int x = 0; x < code->width; ++x) {
                const QRgb want =
                    (code->data[y * code->width + x] & 1) ? qRgba(0, 0, 0, 200) : qRgba(200, 200, 200, 200);
                // Samples one pixel inside each module's 3×3 block, offset past the 12-pixel
                // margin.
                ASSERT_EQ(pixel(image, 12 + 3 * x + 2, 12 + 3 * y + 1), want) << x << "," << y;
            }
        QRcode_free(code);
    }
}

TEST(QrImage, VersionOneCodeIs87PixelsSquare)
{
    QImage image;
    ASSERT_TRUE(createQrImage(image, "1"));
    EXPECT_EQ(image.size(), QSize(87, 87));
}

TEST(QrImage, EmptyTextLeavesTheImageAlone)
{
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_FALSE(createQrImage(image, ""));
    EXPECT_EQ(image.size(), QSize(5, 5));
    EXPECT_EQ(image.pixel(2, 2), QColor(Qt::red).rgb());
}

std::vector<std::string>& logged()
{
    static std::vector<std::string> lines;
    return lines;
}

TEST(QrImage, TextTooLongForAnyVersionLeavesTheImageAloneAndIsLoggedShort)
{
    setLogSink([](const char*, const std::string& message) { logged().push_back(message); });
    QImage image(5, 5, QImage::Format_RGB32);
    // A megabyte of text fits no version; neither the token nor the newline in it may reach the
    // logged line.
    EXPECT_FALSE(createQrImage(image, "https://h/?token=tk-1&x=\n" + std::string(1u << 20, 'x')));
    setLogSink(nullptr);
    EXPECT_EQ(image.size(), QSize(5, 5));
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_LT(logged()[0].size(), 512u);
    EXPECT_EQ(logged()[0].find('\n'), std::string::npos);
    EXPECT_EQ(logged()[0].find("tk-1"), std::string::npos);
}

}  // namespace
