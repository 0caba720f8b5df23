/*
 * Draws each device as a two-line card with a state dot and state text, using the data roles
 * addDevice stores on the row. User row changes become deviceSelected, while set_select changes
 * the row without it.
 */
#include "QvrUIDeviceList.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include "PlainText.h"

namespace {

constexpr int kRowHeight = 54;
const QColor kBlue(13, 127, 233);
const QColor kGrey(120, 120, 120);

QColor stateColor(int state)
{
    switch (state) {
        case 1:
            return QColor(46, 170, 80);
        case 2:
            return QColor(240, 150, 20);
        default:
            return QColor(170, 170, 170);
    }
}

// Two lines per device: name and model, then the code; the state at the right.
class DeviceRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Every row is the same height at the view's width, which matches setUniformItemSizes in
        // the constructor.
        return QSize(option.rect.width(), kRowHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The card is inset 2 pixels so that neighbouring rows show a gap. A selected card gets a
        // blue border and a pale fill.
        const QRect r = option.rect.adjusted(2, 2, -2, -2);
        const bool chosen = option.state & QStyle::State_Selected;
        p->setPen(chosen ? kBlue : QColor(225, 225, 225));
        p->setBrush(chosen ? QColor(232, 243, 253) : QColor(Qt::white));
        p->drawRoundedRect(r, 4, 4);

        const int state = index.data(QvrUIDeviceList::StateRole).toInt();
        p->setPen(Qt::NoPen);
        p->setBrush(stateColor(state));
        // A 10-pixel dot in the state's colour, centred vertically 12 pixels from the card's left
        // edge.
        p->drawEllipse(QRect(r.left() + 12, r.center().y() - 5, 10, 10));

        QFont nameFont = option.font;
        nameFont.setBold(true);
        const QString stateText = QvrUIDeviceList::stateText(state);
        const bool lan = index.data(QvrUIDeviceList::LanRole).toBool();
        const int rightWidth = 130;
        // The text column starts right of the dot and leaves rightWidth (130) pixels at the right
        // for the state text.
        const QRect text(r.left() + 32, r.top() + 4, r.width() - 40 - rightWidth, r.height() - 8);
        p->setFont(nameFont);
        // Only state 1 draws the name in near-black; every other state draws it grey.
        p->setPen(state == 1 ? QColor(30, 30, 30) : kGrey);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString model = index.data(QvrUIDeviceList::ModelRole).toString();
        const QString title = model.isEmpty() ? name : name + QStringLiteral("  ") + model;
        // The name line takes the upper half of the text column and is elided at the right, so a
        // long name and model never run into the state text.
        p->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nameFont).elidedText(title, Qt::ElideRight, text.width()));
        QFont small = option.font;
        // The code line is 4 pixels smaller but at least 10. A font sized in points reports
        // pixelSize() as -1, so it falls back to 10.
        small.setPixelSize(std::max(10, option.font.pixelSize() - 4));
        p->setFont(small);
        p->setPen(kGrey);
        p->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("编号：") + index.data(QvrUIDeviceList::CodeRole).toString());

        const QRect right(r.right() - rightWidth, r.top(), rightWidth - 10, r.height());
        p->setPen(stateColor(state));
        // A device found on the LAN gets a marker appended to its state text.
        p->drawText(right, Qt::AlignRight | Qt::AlignVCenter,
                    lan ? stateText + QStringLiteral(" · 局域网") : stateText);
        p->restore();
    }
};

}  // namespace

QvrUIDeviceList::QvrUIDeviceList(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new DeviceRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        // currentRowChanged gives -1 when the list loses its current row, and no notification goes
        // out then. m_quiet suppresses notifications raised by set_select.
        if (!m_quiet && row >= 0) emit deviceSelected(row);
    });
}

QString QvrUIDeviceList::stateText(int state)
{
    switch (state) {
        case 1:
            return QStringLiteral("空闲");
        case 2:
            return QStringLiteral("使用中");
        case 3:
            return QStringLiteral("暂停服务");
        case 5:
            return QStringLiteral("离线");
        // State 4 and any value outside 1, 2, 3 and 5 read as not available.
        default:
            return QStringLiteral("不可用");
    }
}

int QvrUIDeviceList::addDevice(const std::string& model, const std::u16string& name, const std::string& code,
                               int state, bool lan)
{
    // Signals are blocked while the row is added, so adding never emits deviceSelected.
    QSignalBlocker quiet(this);
    // Names, models and codes are the service's: isolated, so none reorders the others.
    const QString shownName = QString::fromStdU16String(name.empty() ? u"未命名打印机" : name);
    auto* item = new QListWidgetItem(plaintext::rowText(shownName));
    item->setToolTip(plaintext::toolTip(shownName));
    item->setData(ModelRole, plaintext::rowText(QString::fromStdString(model)));
    item->setData(CodeRole, plaintext::rowText(QString::fromStdString(code)));
    item->setData(StateRole, state);
    item->setData(LanRole, lan);
    addItem(item);
    // The new row is always the last one, so its index is count() - 1.
    return count() - 1;
}

void QvrUIDeviceList::set_bk_color(const QColor& color)
{
    QPalette pal = palette();
    // QPalette::Base is the role a list view fills its item area with.
    pal.setColor(QPalette::Base, color);
    setPalette(pal);
}

void QvrUIDeviceList::set_font(const QFont& font)
{
    setFont(font);
}

void QvrUIDeviceList::set_select(int index)
{
    m_quiet = true;
    setCurrentRow(index);
    m_quiet = false;
}
