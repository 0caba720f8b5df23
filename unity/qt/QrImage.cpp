/*
 * Encodes text as a QR symbol with libqrencode and paints its dark modules into an 8-bit indexed
 * image. The image uses two palette entries, dark and light. Margin, scale, colours, level and
 * minimum version come from QrStyle.
 */
#include "QrImage.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Redact.h"
#include "log.h"

namespace {

constexpr uchar kDark = 0;
constexpr size_t kLoggedTextBytes = 200;  // a text too long to encode is long indeed
constexpr uchar kLight = 1;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

QImage paintModules(const QRcode& code, const QrStyle& style)
{
    // A negative margin becomes 0 and a scale below 1 becomes 1. A 21-module code with margin 4
    // and scale 3 is (21+8)*3 = 87 pixels square.
    const int margin = std::max(style.margin, 0);
    const int scale = std::max(style.scale, 1);
    const int side = (code.width + 2 * margin) * scale;
    QImage image(side, side, QImage::Format_Indexed8);
    // Table order fixes the indices: kDark 0 is style.dark, kLight 1 is style.light.
    image.setColorTable({style.dark, style.light});
    image.fill(kLight);
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width; ++x) {
            // Only the lowest bit of a module byte marks it dark.
            if (!(code.data[y * code.width + x] & 1)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar* row = image.scanLine((y + margin) * scale + dy);
                for (int dx = 0; dx < scale; ++dx) row[(x + margin) * scale + dx] = kDark;
            }
        }
    }
    return image;
}

}  // namespace

bool createQrImage(QImage& image, const std::string& text, const QrStyle& style)
{
    // Empty text fails without touching image.
    if (text.empty()) return false;
    // Byte mode with case sensitivity; the unique_ptr frees the code on every return path.
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString(text.c_str(), style.minVersion, style.level, QR_MODE_8, 1));
    if (!code) {
        std::printf("QRcode create fail\n");
        // Only a bounded excerpt of the text is logged.
        LOG_ERROR("Generate QRCode error. data = %s", replyExcerpt(text, kLoggedTextBytes).c_str());
        return false;
    }
    image = paintModules(*code, style);
    return true;
}
