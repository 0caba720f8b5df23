/*
 * Encodes text with libqrencode and paints its modules into an 8-bit indexed image, scaling each
 * module to a block of pixels inside a quiet margin.
 */
#include "QrImage.h"

#include <qrencode.h>

#include <cstdio>
#include <memory>

#include "log.h"

namespace {

constexpr int kMargin = 4;
constexpr int kScale = 3;
// Indexes into the colour table set in paintModules: entry 0 is the dark colour, entry 1 the light
// one.
constexpr uchar kDark = 0;
constexpr uchar kLight = 1;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

QImage paintModules(const QRcode& code)
{
    // For example, a 21-module code gives (21 + 8) * 3 = 87 pixels per side.
    const int side = (code.width + 2 * kMargin) * kScale;
    QImage image(side, side, QImage::Format_Indexed8);
    image.setColorTable({qRgba(0, 0, 0, 200), qRgba(200, 200, 200, 200)});
    image.fill(kLight);
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width; ++x) {
            // libqrencode marks a dark module by the lowest bit of its byte; the other bits are
            // ignored here.
            if (!(code.data[y * code.width + x] & 1)) continue;
            for (int dy = 0; dy < kScale; ++dy) {
                uchar* row = image.scanLine((y + kMargin) * kScale + dy);
                for (int dx = 0; dx < kScale; ++dx) row[(x + kMargin) * kScale + dx] = kDark;
            }
        }
    }
    return image;
}

}  // namespace

bool createQrImage(QImage& image, const std::string& text)
{
    if (text.empty()) return false;
    // The unique_ptr frees the code on every return path.
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1));
    if (!code) {
        std::printf("QRcode create fail\n");
        LOG_ERROR("Generate QRCode error. data = %s", text.c_str());
        return false;
    }
    image = paintModules(*code);
    return true;
}
