/*
 * Paints the mail-order windows' pictures without image files. lookOf picks a colour, a glyph and
 * a shape for each kind. cloudPicture draws a filled circle (badge) or rounded square (card) on a
 * transparent square with a 4 % margin, then the glyph in white, bold, centred. cloudIcon packs
 * several sizes of the same picture into one icon.
 */
#include "CloudPictures.h"

#include <QPainter>

#include "DialogStyle.h"

namespace {

struct Look {
    QColor colour;
    QString glyph;
    bool card;
};

Look lookOf(CloudPicture which)
{
    switch (which) {
    case CloudPicture::PayBalance:
        return {QColor(245, 166, 35), QStringLiteral("余"), false};
    case CloudPicture::PayWechat:
        return {QColor(26, 173, 25), QStringLiteral("微"), false};
    case CloudPicture::PayAlipay:
        return {QColor(22, 119, 255), QStringLiteral("支"), false};
    case CloudPicture::Question:
        return {QColor(255, 180, 0), QStringLiteral("?"), false};
    case CloudPicture::AppCard:
        return {QColor(0, 168, 255), QStringLiteral("APP"), true};
    case CloudPicture::MiniProgram:
        break;
    }
    // MiniProgram, and any value outside the enum, gets the green "小程序" card.
    return {QColor(26, 173, 25), QStringLiteral("小程序"), true};
}

}  // namespace

QImage cloudPicture(CloudPicture which, int size)
{
    const Look look = lookOf(which);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look.colour);
    const QRectF area(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    if (look.card)
        p.drawRoundedRect(area, size * 0.15, size * 0.15);
    else
        p.drawEllipse(area);
    p.setPen(Qt::white);
    // Card glyphs share 90 % of the width among their characters, counting at least two: at size
    // 48, "APP" gets 48×0.9/3 = 14 px. Badge glyphs get 55 %: at size 16, that is 8 px.
    const int glyphPx = look.card ? size * 0.9 / std::max(2, look.glyph.size()) : size * 0.55;
    // The 6-px floor applies to small cards: at size 16, "APP" would get 4 px and is raised to 6.
    p.setFont(cjkFont(QStringLiteral("微软雅黑"), std::max(6, glyphPx), QFont::Bold));
    p.drawText(area, Qt::AlignCenter, look.glyph);
    return image;
}

QIcon cloudIcon(CloudPicture which)
{
    QIcon icon;
    // Four sizes let Qt pick the closest one for title bars, task bars and buttons instead of
    // scaling a single image.
    for (int size : {16, 24, 32, 48}) icon.addPixmap(QPixmap::fromImage(cloudPicture(which, size)));
    return icon;
}
