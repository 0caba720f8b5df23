/*
 * Builds the fixed-size order confirmation dialog: a title line, two pictures with centred
 * captions beneath them, and a confirm button. The window title comes from the given Config, and
 * the constructor without one uses Config::instance(). The resources are registered before any
 * pixmap is loaded. connectSlotsByName links the button named pushButton to on_pushButton_clicked,
 * which closes the dialog.
 */
#include "CloudSuccess.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "Config.h"

// The program's pictures; linked statically (tests) they would otherwise be left out.
static void initProgramResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it is called from this file-scope
    // function rather than from the anonymous namespace.
    Q_INIT_RESOURCE(qvrdriver_qt);
}

namespace {

QLabel* addLabel(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

QFont textFont(int pixels)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

CloudSuccess::CloudSuccess(QWidget* parent) : CloudSuccess(*Config::instance(), parent) {}

CloudSuccess::CloudSuccess(const Config& config, QWidget* parent) : QDialog(parent)
{
    initProgramResources();
    setObjectName(QStringLiteral("CloudSuccess"));
    setFixedSize(456, 349);
    setWindowTitle(config.window_title());

    QLabel* title = addLabel(this, "label", QRect(20, 25, 416, 31));
    title->setText(QStringLiteral("brevantoa订单已生成，请前往移动端查看"));
    title->setFont(textFont(16));
    title->setAlignment(Qt::AlignCenter);
    addLabel(this, "label_2", QRect(60, 100, 128, 128))->setPixmap(QPixmap(QStringLiteral(":/img/download_app.ico")));
    addLabel(this, "label_3", QRect(250, 100, 128, 128))->setPixmap(QPixmap(QStringLiteral(":/img/download_wx.ico")));
    // Captions centred under their pictures, wide enough for any desktop font.
    QLabel* app = addLabel(this, "label_4", QRect(60, 246, 128, 18));
    app->setText(QStringLiteral("APP下载"));
    QLabel* mini = addLabel(this, "label_5", QRect(250, 246, 128, 18));
    mini->setText(QStringLiteral("微信小程序"));
    for (QLabel* caption : {app, mini}) {
        caption->setFont(textFont(12));
        caption->setAlignment(Qt::AlignCenter);
    }
    m_confirm = new QPushButton(QStringLiteral("确认"), this);
    // on_pushButton_clicked is matched by this object name, not by the member's name.
    m_confirm->setObjectName(QStringLiteral("pushButton"));
    m_confirm->setGeometry(170, 290, 91, 31);
    m_confirm->setFont(textFont(12));
    QMetaObject::connectSlotsByName(this);
}

void CloudSuccess::on_pushButton_clicked()
{
    close();
}
