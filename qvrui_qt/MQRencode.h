#pragma once
// The QR pictures of the login and pay windows, made in memory: level M, version 2 at least,
// one module per pixel without margin, scaled to 400 x 400 without smoothing.
#include <QColor>
#include <QImage>
#include <QString>

class MQRencode {
public:
    static constexpr int kSide = 400;

    virtual ~MQRencode() = default;

    // The text as Latin-1 ("?" for other characters). A null image when the text is empty or
    // too long for any version.
    static QImage encode(const QString& text, QColor dark = Qt::black, QColor light = Qt::white);
};
