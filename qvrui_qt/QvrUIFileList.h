#pragma once
// The document area of the first order step: the rows of the documents to print beside the
// options panel of the selected row. Documents come from the add button's file dialog, from drag
// and drop, and from later starts of the program (a path source polled every second). The list
// owns the push channel, keeps recent conversion pushes by document id (a few hundred, for ten
// minutes: a row learns its id within that time or gives up), and hands a kept push to a row when
// the row learns its id; after each login of the channel, rows still converting are checked
// again, since pushes sent while it was down are gone.
#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "QvrUiExport.h"

class Config;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QTimer;
class QvrUIFile;
class QvrUIFileConfig;
class QvrWS;
class Servicer;

class QVRUI_EXPORT QvrUIFileList : public QWidget {
    Q_OBJECT
public:
    struct Form {
        QListWidget* listWidget = nullptr;
        QPushButton* btnAdd = nullptr;
        QScrollArea* scrollArea = nullptr;
        QvrUIFileConfig* paramWidget = nullptr;
        QLabel* listWidget_tips = nullptr;
        QLabel* param_tips = nullptr;
    };

    static constexpr int kPollMs = 1000;
    // Pushes for documents no row knows yet: a row's id poll ends within ten minutes, and a
    // flood of pushes for other documents must not grow the program without bound.
    static constexpr int kMaxKeptPushes = 256;
    static constexpr qint64 kKeepPushMs = 10 * 60 * 1000;

    // The parent must be given: the list sizes itself from it. The process's Config gives the
    // addresses and keys.
    QvrUIFileList(const QString& token, const QString& user_id, Servicer* servicer, QWidget* parent);
    // The same with another configuration, which must outlive the list (tests, a second server).
    QvrUIFileList(const Config& config, const QString& token, const QString& user_id, Servicer* servicer,
                  QWidget* parent);
    ~QvrUIFileList() override;

    // A new row for the file; its index, or -1 when the file is refused (and the user is told
    // why in a box).
    int add(const QString& path);
    // Each path in order; one box names every file that was refused. An empty path (a dropped
    // link that is no local file) is passed over.
    void add_all(const QStringList& paths);
    // A regular file whose type, after the last ".", is one the list takes (any case).
    static bool is_valid(const QString& path);
    // Why the file cannot become a row, as the user reads it whichever way it came (the add
    // button, a drop, a later start, the first start's own file): a line that names the file,
    // then for a type the list does not take a line naming the types it takes. Empty when it can.
    static QString refusal(const QString& path);
    // Tells the user why files were not added. One box at a time: refusals that come while it
    // shows, or while another box shows over the window, wait for it to close, so no box hides
    // another.
    void tell_refusals(const QStringList& refusals);
    // A box lists this many refusals at most, and counts the rest; its details list them all,
    // up to kDetailedRefusals.
    static constexpr int kListedRefusals = 8;
    static constexpr int kDetailedRefusals = 500;
    // The text of one such box: the first line of the first refusals, each on one line, a count of
    // the rest, then the further lines of the refusals (what to do), each said once.
    static QString refusals_text(const QStringList& refusals);
    // Every refusal's first line, bounded, when the box could not show them all whole; else empty.
    static QString refusals_details(const QStringList& refusals);
    // The filter of the add button's dialog: the same types.
    static QString dialog_filter();
    // 1, or 0 when index is not a row's.
    int del(int index);
    // Stops the hand-off poll and removes every row.
    void clear();
    // 0 the order may go ahead; 1 no rows; 2 a row is not ready; 3 a row has no price.
    int is_param_ok();
    QList<QvrUIFile*> get_uifiles();
    void update_servicer(Servicer* servicer);
    // The empty list asks for a drop (true) or for the "+" button (false).
    void set_dragEnter_enable(bool enable);
    // Where paths handed over by later starts wait; taking them empties it. Polled every second,
    // and once at once.
    void set_path_source(std::function<QStringList()> take);
    // The time, in ms, that kept pushes age by (tests step it by hand).
    void set_push_clock(std::function<qint64()> now_ms) { m_now = std::move(now_ms); }
    // How many pushes are kept now.
    int kept_pushes();

    QString m_token;
    QString m_user_id;
    Servicer* m_servicer = nullptr;
    QvrWS* m_ws = nullptr;
    QTimer* m_poll_timer = nullptr;
    Form* ui = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void on_btnAdd_clicked();
    void on_listWidget_itemClicked(QListWidgetItem* item);

private:
    void build_form();
    void lay_out();
    QvrUIFile* row_at(int index) const;
    int add_row(const QString& path, QString& refusal);
    void show_panel_for(QvrUIFile* row);
    void poll_paths();
    void on_push(const QString& doc_id, int status);
    void on_document_id_known(int index);
    void recheck_converting();
    void recheck(QvrUIFile* row);

    const Config& m_config;
    std::function<QStringList()> m_take_paths;
    struct KeptPush {
        int status;
        qint64 at;
    };
    void keep_push(const QString& doc_id, int status);
    void forget_old_pushes();
    // The kept push for a document id; null when there is none.
    const KeptPush* kept_push(const QString& doc_id);

    std::function<qint64()> m_now;
    // The latest push for each document id: a row may learn its id only after its push came.
    QHash<QString, KeptPush> m_pushes;
    QList<QString> m_push_order;  // oldest first, each id once
    QSet<QString> m_rechecking;  // document ids whose check is on its way
    // Whether a box other than the refusals' shows over this window.
    bool other_box_shown() const;
    static constexpr int kRefusalWaitMs = 300;
    QPointer<QMessageBox> m_refusal_box;
    QTimer* m_refusal_wait = nullptr;  // looks again once another box is gone
    QStringList m_waiting_refusals;  // for the next box
};
