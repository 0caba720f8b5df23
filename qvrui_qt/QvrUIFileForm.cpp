/*
 * Creates the widgets of one document row as children of the given widget, at fixed positions. The
 * name and option-line labels sit on the left; the price label, status label and the flat delete
 * and preview icon buttons sit on the right. Each widget gets an object name, so the row can
 * connect its slots by name.
 */
#include "QvrUIFileForm.h"

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

QPushButton* iconButton(QWidget* row, const char* name, const QString& icon, const QRect& geometry)
{
    auto* button = new QPushButton(row);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // Flat, with a pointing-hand cursor, so only the 20 x 20 icon shows as a link-like target.
    button->setFlat(true);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* label(QWidget* row, const char* name, const QRect& geometry)
{
    auto* l = new QLabel(row);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

}  // namespace

void QvrUIFileForm::setupUi(QWidget* row)
{
    row->resize(kWidth, kHeight);
    row->setWindowTitle(QStringLiteral("Form"));
    lbDocName = label(row, "lbDocName", QRect(18, 12, 301, 21));
    lbPrintParam = label(row, "lbPrintParam", QRect(18, 37, 301, 21));
    btnDel = iconButton(row, "btnDel", QStringLiteral(":/img/delete.png"), QRect(560, 39, 41, 21));
    btnDel->setToolTip(QStringLiteral("删除"));
    btnView = iconButton(row, "btnView", QStringLiteral(":/img/preview.png"), QRect(520, 40, 41, 21));
    btnView->setToolTip(QStringLiteral("查看"));
    lbStatus = label(row, "lbStatus", QRect(530, 10, 81, 21));
    // Two text lines tall and bottom-aligned, so a short price sits level with the option line.
    lbprice = label(row, "lbprice", QRect(310, 12, 121, 41));
    lbprice->setFont(QFont(QStringLiteral("新宋体"), 10));
    lbprice->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
}
