/*
 * Shows the user's address book as a six-column tree and handles its add, modify and delete
 * actions. The constructor builds the widgets, connects the slots named after them and starts a
 * list fetch. Each fetch takes a new generation number, and only the reply with the current number
 * refills `addresses` and the tree, which are kept in the same order so that one row index finds
 * both. Row buttons carry the address id rather than the row, and look the row up again when
 * clicked. The editor and the delete question are shown with open(), so nothing waits on them; a
 * saved edit reloads the whole list, and a delete removes one row in place.
 */
#include "AddrListWidget.h"

#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include "AddrModifyWidget.h"
#include "AddressBookApi.h"
#include "BackgroundCall.h"
#include "PlainText.h"
#include "ProvinceTree.h"
#include "log.h"

namespace {

// A tree row is one line, whatever breaks the service's text holds.
QString oneRow(const QString& text)
{
    return plaintext::rowText(plaintext::oneLine(text));
}

// Makes a flat, icon-only button with a transparent background; size is the side of the square
// icon in pixels. The caller places it in a cell with setItemWidget.
QPushButton* rowButton(QWidget* parent, const char* icon, int size)
{
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(size, size));
    b->setStyleSheet(QStringLiteral("QPushButton{ background-color:transparent; }"));
    return b;
}

}  // namespace

// connectSlotsByName must run after build_form because it matches on_btnAdd_clicked and
// on_treeWidget_doubleClicked to the object names set there. reload runs last, so its reply finds
// the tree and the label already built.
AddrListWidget::AddrListWidget(const QString& base_url, const QString& token, QWidget* parent)
    : QDialog(parent), m_base_url(base_url), m_token(token), m_province_file(ProvinceTree::defaultPath())
{
    build_form();
    QMetaObject::connectSlotsByName(this);
    reload();
}

AddrListWidget::~AddrListWidget() = default;

void AddrListWidget::build_form()
{
    setObjectName(QStringLiteral("AddrListWidget"));
    resize(766, 387);
    setWindowIcon(QIcon(QStringLiteral(":/img/main.ico")));
    setWindowTitle(QStringLiteral("Veruzezadirudor - 收件信息"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);

    treeWidget = new QTreeWidget(this);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setGeometry(0, 0, 766, 387);
    treeWidget->setColumnCount(6);
    // fill_tree relies on these column indices: 0 for the default mark, 1 name, 2 phone, 3 full
    // address, 4 modify, 5 delete.
    treeWidget->setHeaderLabels({QStringLiteral("默认"), QStringLiteral("收件人"), QStringLiteral("联系电话"),
                                 QStringLiteral("收件地址"), QStringLiteral("修改"), QStringLiteral("删除")});
    // The phone column is wider than the classic 120 px so eleven digits fit with the item padding.
    const int widths[] = {50, 80, 140, 380, 50, 50};
    for (int c = 0; c < 6; ++c) treeWidget->setColumnWidth(c, widths[c]);
    treeWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    treeWidget->header()->setDefaultAlignment(Qt::AlignCenter);
    treeWidget->header()->setHighlightSections(true);
    treeWidget->header()->setStretchLastSection(true);
    treeWidget->setAlternatingRowColors(true);
    treeWidget->setRootIsDecorated(false);
    treeWidget->setStyleSheet(QStringLiteral("QTreeView::item{ padding:10px; }"));

    btnAdd = new QPushButton(this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->resize(60, 60);
    btnAdd->setIcon(QIcon(QStringLiteral(":/img/add.png")));
    btnAdd->setIconSize(QSize(60, 60));
    btnAdd->setStyleSheet(QStringLiteral("background-color:transparent; border:none;"));
    btnAdd->setToolTip(QStringLiteral("添加收件地址"));
    // This centres the 60 px button and then shifts it 30 px left, giving x = (766-60)/2-30 = 323.
    // The y is 387-60-50 = 277, which puts it 50 px above the bottom edge.
    btnAdd->move((766 - 60) / 2 - 30, 387 - 60 - 50);

    // An empty table after a failed load is not an empty book: it says so.
    lb_failed = new QLabel(QStringLiteral("网络连接失败，未能获取收件信息，请稍后重试。"), this);
    lb_failed->setObjectName(QStringLiteral("lb_failed"));
    lb_failed->setGeometry(0, 150, 766, 40);
    lb_failed->setAlignment(Qt::AlignCenter);
    lb_failed->setStyleSheet(QStringLiteral("color:rgb(220, 50, 50);"));
    // Clicks pass through the message to the tree underneath it.
    lb_failed->setAttribute(Qt::WA_TransparentForMouseEvents);
    lb_failed->hide();
}

void AddrListWidget::reload()
{
    // If two reloads overlap, the first reply finds a newer number and is dropped, and m_loading
    // stays true until the second reply arrives.
    const quint64 generation = ++m_generation;
    m_loading = true;
    // The URL and token are converted on the GUI thread, and the api object is captured by value.
    // The background lambda therefore never reads the widget's QStrings.
    const AddressBookApi api(m_base_url.toStdString(), m_token.toStdString());
    using Result = std::optional<std::vector<AddressRecord>>;
    runInBackground<Result>(
        this, [api] { return api.list(); },
        [this, generation](Result result) {
            if (generation != m_generation) return;
            m_loading = false;
            // Both containers are emptied even when the request failed, so a failure leaves an
            // empty table, and lb_failed is shown to explain it.
            addresses.clear();
            treeWidget->clear();
            if (result)
                for (const AddressRecord& r : *result) addresses.append(Address::from_record(r));
            // Tree rows are appended in the order of `addresses`; row_of and the double-click
            // handler depend on that order.
            for (const Address& a : addresses) fill_tree(a);
            lb_failed->setVisible(!result);
            emit loaded(result.has_value());
        });
}

void AddrListWidget::fill_tree(const Address& a)
{
    // Columns 0, 4 and 5 get no text because they hold widgets. The texts pass through oneRow, so
    // a name or address with line breaks still takes one tree line.
    auto* item = new QTreeWidgetItem(treeWidget, {QString(), oneRow(a.name), oneRow(a.mobile),
                                                  oneRow(a.full_address), QString(), QString()});
    for (int c = 0; c < 6; ++c) item->setTextAlignment(c, c == 3 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
    // The tooltip shows the full address before it was flattened to one line.
    item->setToolTip(3, plaintext::toolTip(a.full_address));
    if (a.is_default) {
        QPushButton* mark = rowButton(this, "://img/selected.png", 20);
        mark->setObjectName(QStringLiteral("default_mark"));
        treeWidget->setItemWidget(item, 0, mark);
    }
    // The buttons capture the id, not the item. When clicked, row_of finds the current row, so a
    // button still works after other rows were removed, and it does nothing if its own address is
    // gone.
    const qint64 id = a.id;
    QPushButton* modify = rowButton(this, ":/img/modify.png", 26);
    modify->setObjectName(QStringLiteral("btn_modify"));
    connect(modify, &QPushButton::clicked, this, [this, id] { modify_id(id); });
    treeWidget->setItemWidget(item, 4, modify);
    QPushButton* remove = rowButton(this, ":/img/delete.png", 26);
    remove->setObjectName(QStringLiteral("btn_delete"));
    connect(remove, &QPushButton::clicked, this, [this, id] { delete_id(id); });
    treeWidget->setItemWidget(item, 5, remove);
}

// This is a linear search that returns the first row with that id, or -1 when no row has it.
int AddrListWidget::row_of(qint64 id) const
{
    for (int i = 0; i < addresses.size(); ++i)
        if (addresses[i].id == id) return i;
    return -1;
}

// Only one editor can exist at a time, so a second add or modify click is ignored while one is
// open. The editor copies the address in its constructor, so a reload that clears `addresses` does
// not affect it.
void AddrListWidget::open_editor(const Address* address)
{
    if (m_editor) return;
    m_editor = new AddrModifyWidget(address, m_base_url, m_token, this, m_province_file);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_editor, &QDialog::finished, this, [this](int result) {
        // m_editor is cleared before the reload, so the next click can open a new editor.
        m_editor = nullptr;
        // Only an accepted editor, meaning the server took the address, causes a reload;
        // cancelling leaves the table as it is.
        if (result == QDialog::Accepted) reload();
    });
    m_editor->open();
}

void AddrListWidget::on_btnAdd_clicked()
{
    // A null address starts the editor with id 0, so saving it calls add.
    open_editor(nullptr);
}

void AddrListWidget::modify_id(qint64 id)
{
    const int row = row_of(id);
    if (row >= 0) open_editor(&addresses[row]);
}

void AddrListWidget::delete_id(qint64 id)
{
    // Checking first means a button whose address has gone raises no question.
    if (row_of(id) < 0) return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("注意"), QStringLiteral("确定删除？"),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::NoButton);
    connect(box, &QMessageBox::buttonClicked, this, [this, box, id](QAbstractButton* b) {
        // remove_id looks the row up by id again, because a reload can happen while the question
        // is open.
        if (box->standardButton(b) == QMessageBox::Yes) remove_id(id);
    });
    box->open();
}

void AddrListWidget::remove_id(qint64 id)
{
    const int row = row_of(id);
    if (row < 0) return;
    const AddressBookApi api(m_base_url.toStdString(), m_token.toStdString());
    // The record is taken from the row as it is now, before the call starts.
    const AddressRecord record = addresses[row].to_record();
    runInBackground<AddressResult>(
        this, [api, record] { return api.remove(record); },
        [this, id](AddressResult result) {
            const int at = row_of(id);  // the table may have been reloaded meanwhile
            // The item and the vector entry are removed at the same index, which keeps the two
            // aligned. If the row is already gone, nothing is removed, but removed() still reports
            // ok.
            if (result.ok && at >= 0) {
                delete treeWidget->takeTopLevelItem(at);
                addresses.remove(at);
            }
            if (!result.ok) {
                // The server's reason is shown in a box and is also passed on through removed().
                plaintext::openBox(QMessageBox::Warning, QStringLiteral("提示"), QString::fromStdString(result.message),
                                   this);
            }
            emit removed(result.ok, QString::fromStdString(result.message));
        });
}

void AddrListWidget::on_treeWidget_doubleClicked(const QModelIndex& index)
{
    // Invalid indexes and rows beyond `addresses` are ignored. Otherwise the row and id are
    // recorded and accept() closes the dialog, and the caller reads selected_id.
    if (!index.isValid() || index.row() >= addresses.size()) return;
    selected_row = index.row();
    selected_id = addresses[selected_row].id;
    accept();
}
