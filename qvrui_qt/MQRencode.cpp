/*
 * Draws the QR code at one pixel per module, then scales that small picture up to kSide square.
 */
#include "MQRencode.h"

#include "QrImage.h"

QImage MQRencode::encode(const QString& text, QColor dark, QColor light)
{
    QrStyle style;
    style.level = QR_ECLEVEL_M;
    style.minVersion = 2;
    style.margin = 0;
    style.scale = 1;
    style.dark = dark.rgb();
    style.light = light.rgb();
    QImage modules;
    if (!createQrImage(modules, std::string(text.toLatin1().constData()), style)) return {};
    // Fast transformation keeps the module edges hard; RGB888 has no alpha channel.
    return modules.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_RGB888);
}
