#pragma once
// QR code pictures for login and payment URLs, made in memory.
#include <qrencode.h>

#include <QImage>
#include <string>

struct QrStyle {
    QRecLevel level = QR_ECLEVEL_H;
    int minVersion = 0;  // 0: the smallest version that fits
    int margin = 4;      // quiet modules around the symbol
    int scale = 3;       // pixels per module
    QRgb dark = qRgba(0, 0, 0, 200);
    QRgb light = qRgba(200, 200, 200, 200);
};

// Encodes text (8-bit, case-sensitive) into a picture of (width + 2 * margin) * scale pixels
// square. The default style is the monitor's: level H, a 4-module margin, 3 x 3 pixels per module,
// dark modules black and light ones and the margin grey 200, both at alpha 200.
// Empty text or an encoding failure leaves the image as it was and gives false.
bool createQrImage(QImage& image, const std::string& text, const QrStyle& style = {});
