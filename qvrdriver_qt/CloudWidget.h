#pragma once
// Order step 1: the documents, the delivery address from the address book and the provider that
// serves it. Both lists load off the GUI thread 50 ms after the page is built, and again after
// every change of address; the combos are disabled while a load runs, and a newer load drops an
// older reply. A load the network failed is said on the page and tried again, by the retry button
// and on its own with growing delays. The chosen provider prices the documents; "下 一 步" goes
// on once all are ready.
#include <QMessageBox>
#include <QVector>
#include <QWidget>

#include "Address.h"
#include "FillFlag.h"
#include "ReconnectBackoff.h"

class AddrListWidget;
class Config;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QvrUIFileList;
class Servicer;
class ServicerList;

class CloudWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRetryBaseMs = 2000;
    static constexpr int kRetryMaxMs = 60000;

    explicit CloudWidget(QWidget* parent = nullptr);
    // The server and keys of config, which must outlive the page.
    CloudWidget(const Config& config, QWidget* parent);
    ~CloudWidget() override;

    // The address at the combo's current item; null while the book is empty.
    const Address* current_address() const;
    // The chosen provider; null while none is chosen (documents are then not priced).
    Servicer* current_servicer() const;
    bool is_loading() const;
    // The address book the address button opened; null when none is open.
    AddrListWidget* address_book() const { return m_book; }
    // The addresses or the providers could not be loaded: the page says so and tries again.
    bool network_failed() const;
    // Delays of the automatic retry after a failed load (tests shorten them).
    void set_retry_delays(int base_ms, int max_ms);

    QVector<Address> m_addresses;
    ServicerList* m_servicers = nullptr;
    QvrUIFileList* m_file_list = nullptr;

    QComboBox* cbx_addr;
    QPushButton* btn_addr;
    QComboBox* cbx_servicer;
    QPushButton* btn_next;
    QLabel* lb_net;
    QLabel* lb_wait;  // what the page waits for while it loads
    QPushButton* btn_retry;

signals:
    void go_next();
    // The provider the documents are priced with changed (null: none).
    void servicer_changed(Servicer* servicer);

private slots:
    void on_btn_addr_clicked();
    void on_cbx_addr_currentIndexChanged(int index);
    void on_cbx_servicer_currentIndexChanged(int index);
    void on_btn_next_clicked();
    void on_btn_retry_clicked();

private:
    void build_form();
    void build_file_list(const Config& config);
    void delayed_init();
    // Loads the book, then keeps the address with that id current (0: the default one).
    void load_addresses(qint64 keep_id);
    void fill_addresses(qint64 keep_id);
    void reload_servicers();
    void apply_servicer();
    void update_enabled();
    // After each load: shows or hides the network message and arms the automatic retry.
    void update_network_state();
    void show_retry_countdown();
    void retry();
    // The text "下 一 步" shows when the order cannot go on; empty when it can.
    QString next_refusal(QMessageBox::Icon& icon, QString& title);

    QString m_base_url;
    AddrListWidget* m_book = nullptr;
    quint64 m_address_generation = 0;
    bool m_loading_addresses = true;  // the first load starts once the page shows
    bool m_addresses_failed = false;
    bool m_servicers_failed = false;
    ReconnectBackoff m_backoff{kRetryBaseMs, kRetryMaxMs};
    QTimer* m_retry_timer = nullptr;
    QTimer* m_countdown = nullptr;
    FillFlag m_fill;
};
