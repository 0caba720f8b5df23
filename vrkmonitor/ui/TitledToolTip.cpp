/*
 * A rich-text tip for one anchor control, with an escaped bold title over escaped body text. On
 * Enter the anchor's filter starts the wake timer, whose timeout runs popUp to fill, size, place
 * and show the label and start the sleep timer that hides it; Leave, Hide or a press on the anchor
 * stops the wake and hides the tip.
 */
#include "TitledToolTip.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

TitledToolTip::TitledToolTip(QWidget* anchor, QString title)
    : QLabel(anchor, Qt::ToolTip | Qt::BypassGraphicsProxyWidget), m_anchor(anchor), m_title(std::move(title))
{
    setTextFormat(Qt::RichText);
    setStyleSheet(QStringLiteral("QLabel { color: black; background: white; border: 1px solid #767676; padding: 4px; }"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_wake.setSingleShot(true);
    m_wake.setInterval(kWakeMs);
    m_sleep.setSingleShot(true);
    m_sleep.setInterval(kShownMs);
    connect(&m_wake, &QTimer::timeout, this, &TitledToolTip::popUp);
    connect(&m_sleep, &QTimer::timeout, this, &QWidget::hide);
    anchor->installEventFilter(this);
}

void TitledToolTip::setTipText(const QString& text)
{
    m_text = text;
    if (m_text.isEmpty()) {
        m_wake.stop();
        hide();
    } else if (isVisible()) {
        popUp();  // a tip that is up follows the new text
    }
}

bool TitledToolTip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_anchor) return false;
    switch (event->type()) {
    case QEvent::Enter:
        // With no text the wake timer is not started, so an empty tip never shows.
        if (!m_text.isEmpty()) m_wake.start();
        break;
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
        m_wake.stop();
        hide();
        break;
    case QEvent::ToolTip:
        return true;  // this tip stands for Qt's own
    default:
        break;
    }
    return false;
}

void TitledToolTip::popUp()
{
    if (m_text.isEmpty()) return;
    // Title and text are HTML-escaped before the markup is added, so a "<" in them shows as
    // written; each newline then becomes a line break.
    QString body = m_text.toHtmlEscaped();
    body.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    setText(QStringLiteral("<b>%1</b><br>%2").arg(m_title.toHtmlEscaped(), body));
    fitWidth();
    // Below and right of the pointer, as Qt places its tips, kept on the screen.
    QPoint at = QCursor::pos() + QPoint(2, 16);
    if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
        const QRect room = screen->availableGeometry();
        // Example: a pointer at x 1900 on a screen whose right edge is 1919, with a 300-pixel tip,
        // gives x 1902, bounded down to 1619.
        at.setX(qBound(room.left(), at.x(), room.right() - width()));
        at.setY(qBound(room.top(), at.y(), room.bottom() - height()));
    }
    move(at);
    show();
    raise();
    m_sleep.start();
}

void TitledToolTip::fitWidth()
{
    // Lines shorter than the limit keep their width; longer ones wrap at it.
    setWordWrap(false);
    // The unwrapped size hint gives the natural width; wrapping is then turned back on so
    // heightForWidth returns the height at the chosen width.
    const int natural = sizeHint().width();
    setWordWrap(true);
    const int width = qMin(natural, kMaxWidth);
    resize(width, heightForWidth(width));
}
