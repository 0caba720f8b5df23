/*
 * A frameless, always-on-top, application-modal notice. The constructor lays out an icon and the
 * word-wrapped plain text in dialog units. showEvent moves the window to the bottom right of the
 * primary screen using placement. A mouse release inside the window accepts it, and so does a
 * one-second timer once m_elapsed reaches the display time. runUpgradeNotice builds the message
 * from the configured version and runs the notice modally.
 */
#include "CUpgradeSilenceDlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "DialogStyle.h"
#include "DialogUnits.h"
#include "core/ConfigMgr.h"

namespace {

const QColor kBackground(25, 25, 25);
const QColor kText(250, 250, 250);

}  // namespace

CUpgradeSilenceDlg::CUpgradeSilenceDlg(const QString& message, int displaySeconds, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_text(new QLabel(message, this)),
      m_timer(new QTimer(this)),
      m_displaySeconds(displaySeconds)
{
    const DialogUnits& du = kShellDlg9;
    setFixedSize(du.size(178, 70));
    setWindowModality(Qt::ApplicationModal);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, kText);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* icon = new QLabel(this);
    icon->setGeometry(du.rect(12, 14, 18, 18));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(icon->size()));
    m_text->setGeometry(du.rect(61, 14, 106, 43));
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);  // the upgrade service's words
    // A 20-pixel cell height of the original font is about a 16-pixel em.
    m_text->setFont(cjkFont(QStringLiteral("微软雅黑"), 16, QFont::ExtraLight));
    // Clicks on the text close the notice too.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The icon also lets clicks through to the dialog, so the whole notice acts as one close
    // target.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(m_timer, &QTimer::timeout, this, &CUpgradeSilenceDlg::onTimer);
    // The timer only starts for a positive time. With 0 or less, only a click closes the notice.
    if (m_displaySeconds > 0) m_timer->start(1000);
}

QPoint CUpgradeSilenceDlg::placement(const QSize& screen, const QSize& notice)
{
    // Example: on a 1920×1080 screen, the notice is 312×123 (178×1.75 and 70×1.75, each rounded),
    // which gives x = 1920−312−5 = 1603 and y = 1080−123−45 = 912.
    return {screen.width() - notice.width() - 5, screen.height() - notice.height() - 45};
}

QString CUpgradeSilenceDlg::message() const
{
    return m_text->text();
}

void CUpgradeSilenceDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Without a primary screen, the notice stays where Qt put it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The screen's top-left is added because the primary screen need not sit at (0,0) of the
        // desktop.
        move(area.topLeft() + placement(area.size(), size()));
    }
}

void CUpgradeSilenceDlg::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
    // Only a release inside the notice closes it. A press that is dragged out and released outside
    // does nothing.
    if (rect().contains(event->pos())) accept();
}

void CUpgradeSilenceDlg::onTimer()
{
    // With 5 seconds, the fifth tick accepts the notice, about five seconds after it was built.
    if (++m_elapsed >= m_displaySeconds) accept();
}

void runUpgradeNotice()
{
    const QString text = QStringLiteral("Qivora智能打印驱动更新完成，已升级至V%1。")
                             .arg(QString::fromStdString(ConfigMgr::instance()->getVersion()));
    CUpgradeSilenceDlg notice(text, 5);
    // exec blocks until the notice is clicked or its time runs out.
    notice.exec();
}
