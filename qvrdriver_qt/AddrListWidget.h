#pragma once
// The user's address book: a table of delivery addresses with add, modify and delete; a
// double-click picks an address. The list is fetched off the GUI thread; a newer reload makes
// an older reply stale. Row buttons act on the address of their own row (found by id).
#include <QDialog>
#include <QVector>
#include <functional>

#include "Address.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QModelIndex;
class AddrModifyWidget;

class AddrListWidget : public QDialog {
    Q_OBJECT
public:
    AddrListWidget(const QString& base_url, const QString& token, QWidget* parent = nullptr);
    ~AddrListWidget() override;

    // Fetches the list again; loaded() follows (unless a newer reload started).
    void reload();
    bool is_loading() const { return m_loading; }
    void fill_tree(const Address& address);

    // The editor that add and modify open (tests reach it here); null when none is open.
    AddrModifyWidget* editor() const { return m_editor; }
    // Where the editor reads its provinces.
    void set_province_file(const std::string& path) { m_province_file = path; }

    QVector<Address> addresses;
    int selected_row = -1;       // the double-clicked row; -1 when none was picked
    qint64 selected_id = 0;      // that address's id

    QTreeWidget* treeWidget;
    QPushButton* btnAdd;
    QLabel* lb_failed;  // shown while the last load failed

signals:
    // The list request ended; ok false when it failed (the table is then empty).
    void loaded(bool ok);
    // A delete ended; ok false with the reason when the server refused it.
    void removed(bool ok, const QString& message);

public slots:
    void modify_id(qint64 id);
    // Asks first; deletes when the answer is Yes.
    void delete_id(qint64 id);
    // Deletes without asking.
    void remove_id(qint64 id);

private slots:
    void on_btnAdd_clicked();
    void on_treeWidget_doubleClicked(const QModelIndex& index);

private:
    void build_form();
    void open_editor(const Address* address);
    int row_of(qint64 id) const;

    QString m_base_url;
    QString m_token;
    std::string m_province_file;
    AddrModifyWidget* m_editor = nullptr;
    quint64 m_generation = 0;
    bool m_loading = false;
};
