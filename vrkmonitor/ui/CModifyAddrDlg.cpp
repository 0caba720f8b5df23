/*
 * Lists the user's addresses from the server in a two-column table (a default mark and one line of
 * text) and lets the user add, change, delete or pick one. AddressBookController holds the list,
 * the default row and the current row. Every server call runs in the background on a copy of the
 * AddressApi, with the buttons disabled meanwhile, and each change is followed by a fresh list so
 * the table matches the server. Accepting leaves the picked row as the controller's current one.
 */
#include "CModifyAddrDlg.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include "BackgroundCall.h"
#include "CAddAddrDlg.h"
#include "CModifyAddrIsDelDlg.h"
#include "DialogStyle.h"
#include "DialogUnits.h"
#include "MessageBox.h"
#include "PlainText.h"

CModifyAddrDlg::CModifyAddrDlg(AddressApi api, const AddressInfo& current, QWidget* parent, std::string provinceFile)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint),
      m_controller(std::make_shared<AddressBookController>(std::move(api), current)),
      m_provinceFile(std::move(provinceFile)),
      m_list(new QTableWidget(0, 2, this)),
      m_add(new QPushButton(QStringLiteral("新增"), this)),
      m_modify(new QPushButton(QStringLiteral("修改"), this)),
      m_delete(new QPushButton(QStringLiteral("删除"), this)),
      m_choose(new QPushButton(QStringLiteral("确定"), this))
{
    styleWhiteDialog(*this, kShellDlg9.size(426, 215));
    setWindowTitle(QStringLiteral("Qivora智能云打印"));
    buildControls();
    loadAddressList();
}

void CModifyAddrDlg::buildControls()
{
    const DialogUnits& du = kShellDlg9;
    m_list->setGeometry(du.rect(20, 6, 385, 170));
    m_list->horizontalHeader()->hide();
    m_list->verticalHeader()->hide();
    m_list->setColumnWidth(0, 50);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setWordWrap(false);
    m_list->setFont(cjkFont(QStringLiteral("微软雅黑"), 20, QFont::Light));
    m_list->verticalHeader()->setDefaultSectionSize(32);
    const struct {
        QPushButton* button;
        int x;
    } buttons[] = {{m_add, 20}, {m_modify, 87}, {m_delete, 155}, {m_choose, 330}};
    const QFont buttonFont = cjkFont(QStringLiteral("黑体"), 18, QFont::Light);
    for (const auto& b : buttons) {
        b.button->setGeometry(du.rect(b.x, 186, 64, 20));
        b.button->setFont(buttonFont);
        // With autoDefault off, no button becomes the default when it takes focus.
        b.button->setAutoDefault(false);
    }
    connect(m_add, &QPushButton::clicked, this, &CModifyAddrDlg::onAdd);
    connect(m_modify, &QPushButton::clicked, this, &CModifyAddrDlg::onModify);
    connect(m_delete, &QPushButton::clicked, this, &CModifyAddrDlg::onDelete);
    connect(m_choose, &QPushButton::clicked, this, &CModifyAddrDlg::onChoose);
    connect(m_list, &QTableWidget::cellClicked, this, [this](int row) {
        // A row the controller refuses puts the selection back on its current row.
        if (!m_controller->pickRow(row)) selectCurrent();
    });
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        // A double-click on a row the controller accepts picks it and closes the dialog as
        // accepted.
        if (m_controller->pickRow(row))
            accept();
        else
            selectCurrent();
    });
}

void CModifyAddrDlg::setBusy(bool busy)
{
    m_busy = busy;
    // Only the buttons are disabled; the table stays clickable while a call is in flight.
    for (QPushButton* b : {m_add, m_modify, m_delete, m_choose}) b->setEnabled(!busy);
}

void CModifyAddrDlg::loadAddressList()
{
    setBusy(true);
    const AddressApi api = m_controller->api();
    runInBackground<std::optional<std::vector<AddressInfo>>>(
        this, [api] { return api.list(); },
        [this](std::optional<std::vector<AddressInfo>> addresses) {
            setBusy(false);
            if (m_controller->listArrived(addresses)) showList();  // a failed list keeps the former one
            // The current row is reselected and listShown is emitted after every load, whether or
            // not it succeeded.
            selectCurrent();
            emit listShown();
        });
}

void CModifyAddrDlg::showList()
{
    const auto& addresses = m_controller->addresses();
    m_list->clearContents();
    m_list->setRowCount(static_cast<int>(addresses.size()));
    for (int i = 0; i < static_cast<int>(addresses.size()); ++i) {
        // Only the controller's default row gets the mark; the others get an empty cell.
        auto* mark = new QTableWidgetItem(i == m_controller->defaultRow() ? QStringLiteral("默认") : QString());
        mark->setTextAlignment(Qt::AlignCenter);
        m_list->setItem(i, 0, mark);
        auto* text =
            new QTableWidgetItem(plaintext::rowText(plaintext::oneLine(QString::fromStdU16String(addresses[i].strDisplay))));
        text->setToolTip(plaintext::toolTip(text->text()));
        m_list->setItem(i, 1, text);
    }
}

void CModifyAddrDlg::selectCurrent()
{
    const int row = m_controller->currentRow();
    // A negative current row leaves the selection untouched.
    if (row < 0) return;
    m_list->setFocus();
    m_list->selectRow(row);
}

int CModifyAddrDlg::selectedRow() const
{
    const QList<QTableWidgetItem*> items = m_list->selectedItems();
    // Single-row selection makes the first selected item's row the selected row. It gives −1 when
    // nothing is selected or the controller rejects the row.
    const int row = items.isEmpty() ? -1 : items.first()->row();
    return m_controller->validRow(row) ? row : -1;
}

void CModifyAddrDlg::askToSelect()
{
    QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("请选择一项"));
}

void CModifyAddrDlg::runChange(std::function<AddressResult(const AddressApi&)> change,
                               std::function<void(const AddressResult&)> report)
{
    // change runs off the GUI thread on a copied api. report runs first on the result, so the
    // controller is updated before the warning and the reload.
    setBusy(true);
    const AddressApi api = m_controller->api();
    runInBackground<AddressResult>(
        this, [api, change = std::move(change)] { return change(api); },
        [this, report = std::move(report)](AddressResult result) {
            report(result);
            if (!result.ok) execMessageBox(this, "提示", result.message, MsgButtons::Ok, MsgIcon::Warning);
            loadAddressList();  // the user sees the server's state either way
        });
}

void CModifyAddrDlg::onAdd()
{
    // A new address starts from an empty record; a cancel only restores the selection.
    CAddAddrDlg editor(AddressInfo{}, this, m_provinceFile);
    if (editor.exec() != QDialog::Accepted) {
        selectCurrent();
        return;
    }
    const AddressInfo entered = editor.record();
    const auto controller = m_controller;
    runChange([entered](const AddressApi& api) { return api.add(entered); },
              [controller, entered](const AddressResult& r) { controller->added(entered, r); });
}

void CModifyAddrDlg::onModify()
{
    const int row = selectedRow();
    if (row < 0) return askToSelect();
    // Picking the row first makes current() return that row's address for the editor.
    m_controller->pickRow(row);
    CAddAddrDlg editor(m_controller->current(), this, m_provinceFile);
    if (editor.exec() != QDialog::Accepted) {
        selectCurrent();
        return;
    }
    const AddressInfo edited = editor.record();
    const auto controller = m_controller;
    runChange([edited](const AddressApi& api) { return api.modify(edited); },
              [controller, edited](const AddressResult& r) { controller->modified(edited, r); });
}

void CModifyAddrDlg::onDelete()
{
    const int row = selectedRow();
    if (row < 0) return askToSelect();
    m_controller->pickRow(row);
    const AddressInfo address = m_controller->current();
    // The confirmation shows the address's display text under the question.
    CModifyAddrIsDelDlg confirm(QStringLiteral("确认删除？\n") + QString::fromStdU16String(address.strDisplay), this);
    if (confirm.exec() != QDialog::Accepted) {
        selectCurrent();
        return;
    }
    const auto controller = m_controller;
    runChange([address](const AddressApi& api) { return api.remove(address); },
              [controller, address](const AddressResult& r) { controller->removed(address, r); });
}

void CModifyAddrDlg::onChoose()
{
    const int row = selectedRow();
    if (row < 0) return askToSelect();
    // The picked row becomes the controller's current one before the dialog is accepted.
    m_controller->pickRow(row);
    accept();
}
