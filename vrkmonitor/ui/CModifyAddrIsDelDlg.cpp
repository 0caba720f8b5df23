/*
 * Builds the yes/no prompt shown before an address is deleted: a question icon, the word-wrapped
 * message and two buttons, all placed in the dialog units of kShellDlg9. 是(Y) accepts and 否(N)
 * rejects the dialog, so the caller reads the answer from its result.
 */
#include "CModifyAddrIsDelDlg.h"

#include <QLabel>
#include <QPushButton>

#include "CloudPictures.h"
#include "DialogStyle.h"
#include "DialogUnits.h"
#include "PictureLabel.h"
#include "PlainText.h"

CModifyAddrIsDelDlg::CModifyAddrIsDelDlg(const QString& message, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_message(new QLabel(this))
{
    const DialogUnits& du = kShellDlg9;
    styleWhiteDialog(*this, du.size(238, 93));
    setWindowTitle(QStringLiteral("提示"));
    auto* icon = new PictureLabel(this);
    icon->setGeometry(du.rect(12, 14, 20, 20));
    icon->setImage(cloudPicture(CloudPicture::Question, du.px(20)));
    m_message->setGeometry(du.rect(40, 10, 190, 50));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Text and buttons of one weight: a smaller message, larger button texts.
    m_message->setFont(cjkFont(QStringLiteral("微软雅黑"), 16, QFont::Light));
    plaintext::setText(m_message, message);
    auto* yes = new QPushButton(QStringLiteral("是(Y)"), this);
    yes->setGeometry(du.rect(102, 68, 55, 17));
    // Y and N work as plain keys, without Alt, because the shortcut has no modifier.
    yes->setShortcut(QKeySequence(Qt::Key_Y));
    auto* no = new QPushButton(QStringLiteral("否(N)"), this);
    no->setGeometry(du.rect(165, 68, 55, 17));
    no->setShortcut(QKeySequence(Qt::Key_N));
    // Enter presses 否, so a stray Enter declines the deletion instead of confirming it.
    no->setDefault(true);
    for (QPushButton* b : {yes, no}) b->setFont(cjkFont(QStringLiteral("微软雅黑"), 15, QFont::Normal));
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
}
