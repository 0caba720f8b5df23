#pragma once
// One document of the mail-order list: the file is hashed, looked up on the server, handed to the
// local upload service when the server does not know it, and followed through the server-side
// conversion until it is ready to print. Its print options and price are public data members that
// the options panel and the mail-order program read and write directly. Every request runs off the
// GUI thread; its reply comes back bound to the row, so a reply for a deleted row is dropped.
#include <QElapsedTimer>
#include <QString>
#include <QPair>
#include <QVector>
#include <QWidget>

#include "QvrUiExport.h"

class Config;
class QTimer;
class Servicer;
class QvrUIFileForm;
struct HttpReply;
struct PrintOptions;

class QVRUI_EXPORT QvrUIFile : public QWidget {
    Q_OBJECT
public:
    enum EFStatus : int {
        EF_NEW = 0,               // "..."
        EF_UPLOADING = 1,         // "正在上传…"
        EF_UPLOAD_FAILED = 2,     // "上传失败"
        EF_CONVERTING = 3,        // "正在转码…"
        EF_READY = 4,             // "等待打印"
        EF_CONVERT_FAILED = 5,    // "转码失败"
    };
    Q_ENUM(EFStatus)

    // Files beyond this are refused before a row is made for them.
    static constexpr qint64 kMaxFileBytes = qint64{512} * 1024 * 1024;

    // Why the file cannot become a row (missing: named by its path; not a regular file, unreadable,
    // empty, over 512 MiB: by its name), as a message for the user; empty when it can.
    static QString refuse_reason(const QString& path);
    // A document id as the upload service and the push channel carry it: 1 to 64 letters,
    // digits, "_" or "-".
    static bool is_document_id(const QString& id);

    // The parent (the list widget) sizes the row. The process's Config gives the addresses.
    QvrUIFile(const QString& token, const QString& user_id, const QString& path, QWidget* parent);
    // The same with another configuration (tests, a second server).
    QvrUIFile(const Config& config, const QString& token, const QString& user_id, const QString& path,
              QWidget* parent);
    ~QvrUIFile() override;

    int m_index = 0;
    QString m_file_path;
    QString m_display_name;
    QString m_file_size;
    QString m_file_hash;
    int m_page_count = 0;
    EFStatus m_status = EF_NEW;
    QString m_document_id;
    QString m_token;
    QString m_user_id;
    QTimer* m_docid_timer = nullptr;
    Servicer* m_servicer = nullptr;
    int m_total_price = 0;  // fen
    int m_print_fee = 0;    // fen
    int m_binding_fee = 0;  // fen
    QString m_print_detail;
    QString m_binding_detail;
    // True until the row has been priced with a provider, and after any pricing that failed: a row
    // that carries it is never charged.
    bool m_price_error = true;
    int m_copies = 1;
    int m_start_page = 1;
    int m_end_page = 1;
    int m_color = 0;
    int m_size = 1;
    int m_material = 1;
    int m_duplex = 0;
    int m_binding = 0;
    QvrUIFileForm* ui = nullptr;

    // How long the row waits and how often it tries; tests shorten them.
    struct Timings {
        int init_delay_ms = 100;
        int docid_interval_ms = 200;
        int docid_max_polls = 3000;  // ten minutes at 200 ms, then "上传失败"
        int docid_log_interval_ms = 60000;  // the poll's progress line, at most this often
        int page_tries = 3;
        int page_retry_ms = 1000;
    };
    void set_timings(const Timings& timings) { m_timings = timings; }

    void update_servicer(Servicer* servicer);
    // The option line, then the price; both need a provider.
    void update_info();
    void calc_price();

    static QString toText_color(int code);
    static QString toText_size(int code);
    static QString toText_material(int code);
    static QString toText_duplex(int code);
    QString toText_bind(int index) const;
    static int toNumber_color(const QString& text);
    static int toNumber_size(const QString& text);
    static int toNumber_material(const QString& text);
    static int toNumber_duplex(const QString& text);

    PrintOptions options() const;

signals:
    void convert_success(int index);
    void delWidgetItem(int index);
    // The row learned its document id (the list hands it pushes kept for that id).
    void document_id_known(int index);

public slots:
    // The first server check and the road that follows; runs once, when the hash is known and
    // the start delay has passed.
    void init();
    // Asks the server about the document; the reply moves the row on.
    void check_doc();
    // Asks the server for the page count; the reply makes the row ready, or failed after the tries.
    void get_page();
    // One step of the document-id poll.
    void get_docid_after_oss();
    // A conversion result pushed by the server; rows keep only their own.
    void pdf_convert(const QString& doc_id, int status);
    void set_status(EFStatus status);
    EFStatus get_status() { return m_status; }

private slots:
    void on_btnDel_clicked();
    void on_btnView_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Keeps the state, view and delete at the right edge when the list narrows the row.
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Hashed {
        QString hash;  // empty when the file could not be read whole
        QString size;
        QString refused;  // why, for the user
    };
    static Hashed hash_file(const QString& path);
    void start_hash();
    void start_init();
    void on_checked(const HttpReply& reply);
    void on_page(const HttpReply& reply);
    void on_docid(const HttpReply& reply);
    void start_upload();
    void set_document_id(const QString& id);
    void show_price_error();

    QString m_base_url;
    QString m_upload_url;
    QString m_oss_endpoint;
    Timings m_timings;
    bool m_hashed = false;
    bool m_delay_passed = false;
    bool m_init_started = false;
    bool m_page_in_flight = false;
    int m_page_tries = 0;
    bool m_docid_in_flight = false;
    int m_docid_polls = 0;
    QElapsedTimer m_docid_logged;  // since the poll's last line
    QVector<QPair<QWidget*, int>> m_right_gaps;  // right-hand widgets and their distance from the edge
};
