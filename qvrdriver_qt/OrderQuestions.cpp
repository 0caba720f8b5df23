#include "OrderQuestions.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox* question(QMessageBox::Icon icon, const QString& text, const char* yes, const char* no, QWidget* page)
{
    // Without yes, only the ways out that send nothing.
    auto* box = new QMessageBox(icon, QStringLiteral("提示"), text,
                                yes ? QMessageBox::Yes | QMessageBox::No : QMessageBox::No, page);
    box->setTextFormat(Qt::PlainText);
    if (yes) box->button(QMessageBox::Yes)->setText(QString::fromUtf8(yes));
    box->button(QMessageBox::No)->setText(QString::fromUtf8(no));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

}  // namespace

void OrderQuestions::ask_resend(QWidget* page, const QString& text, std::function<void(Resend)> answered)
{
    QMessageBox* box = question(QMessageBox::Warning, text, nullptr, "取消", page);
    // Ways out that send nothing: the user found the order, or checks later.
    QPushButton* exists = box->addButton(QStringLiteral("订单已生成"), QMessageBox::ActionRole);
    QPushButton* later = box->addButton(QStringLiteral("稍后再查"), QMessageBox::ActionRole);
    QObject::connect(box, &QMessageBox::finished, page, [box, exists, later, answered = std::move(answered)] {
        const QAbstractButton* chosen = box->clickedButton();
        answered(chosen == exists ? Resend::Exists : chosen == later ? Resend::Later : Resend::Cancel);
    });
    box->open();
}

void OrderQuestions::offer_order(QWidget* page, const QString& text, std::function<void(bool make)> answered)
{
    QMessageBox* box = question(QMessageBox::Question, text, "生成订单", "稍后", page);
    QObject::connect(box, &QMessageBox::finished, page, [box, answered = std::move(answered)] {
        answered(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
}
