/*
 * Builds the fixed-layout notice shown once a mail-order print order exists: a centred,
 * word-wrapped message, two picture cards with captions under them, and a default "确认" button that
 * accepts the dialog. Every position and size goes through du, so the whole layout scales with it.
 */
#include "CCloudSuccess.h"

#include <QLabel>
#include <QPushButton>

#include "CloudPictures.h"
#include "DialogStyle.h"
#include "DialogUnits.h"
#include "PictureLabel.h"

CCloudSuccess::CCloudSuccess(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_message(new QLabel(QString::fromUtf8(kText), this))
{
    const DialogUnits& du = kShellDlg9;
    styleWhiteDialog(*this, du.size(235, 188));
    setWindowTitle(QStringLiteral("Qivora智能云打印"));
    m_message->setGeometry(du.rect(7, 4, 221, 38));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFont(cjkFont(QStringLiteral("微软雅黑"), 25, QFont::Light));

    const struct {
        CloudPicture picture;
        int x;
        const char16_t* caption;
    } cards[] = {{CloudPicture::AppCard, 30, u"APP下载"}, {CloudPicture::MiniProgram, 135, u"微信小程序"}};
    for (const auto& card : cards) {
        auto* picture = new PictureLabel(this);
        picture->setGeometry(du.rect(card.x + 3, 46, 64, 64));
        picture->setImage(cloudPicture(card.picture, du.px(64)));
        auto* caption = new QLabel(QString::fromUtf16(card.caption), this);
        caption->setGeometry(du.rect(card.x - 10, 114, 90, 12));
        caption->setAlignment(Qt::AlignCenter);
    }
    auto* ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setGeometry(du.rect(90, 150, 55, 18));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
