#pragma once
// The address book: lists the user's addresses (the default one marked), adds, edits and deletes
// them on the server, and hands the chosen one back as current(). Requests run off the GUI
// thread, one at a time; the list is reloaded after every change.
#include <QDialog>
#include <functional>
#include <memory>

#include "cloud/AddressBookController.h"
#include "ProvinceTree.h"

class QPushButton;
class QTableWidget;

class CModifyAddrDlg : public QDialog {
    Q_OBJECT
public:
    // current: the address to highlight (may be empty). provinceFile: for the editor.
    CModifyAddrDlg(AddressApi api, const AddressInfo& current, QWidget* parent = nullptr,
                   std::string provinceFile = ProvinceTree::defaultPath());

    // The address the user chose (or the one preset, when nothing was chosen).
    const AddressInfo& current() const { return m_controller->current(); }
    bool busy() const { return m_busy; }

    QTableWidget* list() const { return m_list; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* modifyButton() const { return m_modify; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* chooseButton() const { return m_choose; }

signals:
    // A list arrived (or failed) and the window shows it.
    void listShown();

private slots:
    void onAdd();
    void onModify();
    void onDelete();
    void onChoose();

private:
    void buildControls();
    void loadAddressList();
    void showList();
    void selectCurrent();
    int selectedRow() const;
    void setBusy(bool busy);
    // Runs a change off the GUI thread, then reports, shows a failure and reloads the list.
    void runChange(std::function<AddressResult(const AddressApi&)> change,
                   std::function<void(const AddressResult&)> report);
    void askToSelect();

    std::shared_ptr<AddressBookController> m_controller;
    std::string m_provinceFile;
    QTableWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_modify;
    QPushButton* m_delete;
    QPushButton* m_choose;
    bool m_busy = false;
};
