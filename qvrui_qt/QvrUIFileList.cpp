/*
 * Keeps the list of document rows, with a scroll area beside it holding the options panel for the
 * selected row. Paths arrive from drops, the add dialog and a polled path source. add_row checks
 * each path, creates a QvrUIFile item widget, wires it to the conversion channel and to this list,
 * and selects it. Refusals are gathered and shown one message box at a time, held back while
 * another box of this window is visible. Conversion pushes are kept for a while, so a row whose id
 * becomes known later, or that is still converting when the channel logs in again, can be moved
 * on; failing that, the server is asked.
 */
#include "QvrUIFileList.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "Config.h"
#include "DocumentsFolder.h"
#include "MHttpClient.h"
#include "PlainText.h"
#include "QvrUIFile.h"
#include "QvrUIFileConfig.h"
#include "QvrWS.h"
#include "WindowPlace.h"
#include "httpapi.h"
#include "platform/JsonFields.h"

namespace {

// Height of the add button's strip at the foot of the list.
constexpr int kAddStrip = 36;

// What the list takes; the add button's dialog offers the same, and a refusal names them.
const char* const kTypes[] = {"pdf", "doc", "docx", "wps", "xls", "xlsx", "ppt", "pptx",
                              "txt", "rtf", "bmp", "png", "gif", "jpg", "jpeg", "tif"};

bool takesType(const QString& path)
{
    // The type is the text after the last dot, lowercased: "a.PDF" is taken, a name with no dot is
    // not.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString type = path.mid(dot + 1).toLower();
    for (const char* t : kTypes)
        if (type == QLatin1String(t)) return true;
    return false;
}

QString typesLine()
{
    QStringList names;
    for (const char* type : kTypes) names << QString::fromLatin1(type).toUpper();
    return QStringLiteral("请选择以下类型的文件：") + names.join(QStringLiteral("、"));
}

// At most maxChars characters of a line, cut in its middle: a refusal names the file at the end
// of its line, and a path's start says where it is.
QString keepEnds(const QString& line, int maxChars)
{
    if (line.size() <= maxChars) return line;
    // Example: maxChars 9 on a 20-character line keeps 4 characters, then the ellipsis, then the
    // last 4, which is 9 in all.
    int head = (maxChars - 1) / 2;
    int tail = maxChars - 1 - head;
    // Each end drops one more character rather than keep half of a surrogate pair, so the result
    // may be shorter than maxChars.
    if (head > 0 && line[head - 1].isHighSurrogate()) --head;  // never half a character
    if (tail > 0 && line[line.size() - tail].isLowSurrogate()) --tail;
    return line.left(head) + QChar(0x2026) + line.right(tail);
}

// The line of a refusal that names the file.
QString namingLine(const QString& refusal)
{
    // Only the first line of a refusal names the file; the rest is advice.
    return plaintext::oneLine(refusal.section(QLatin1Char('\n'), 0, 0));
}

const char* const kHintStyle = "QLabel{color:rgb(213,213,213)};";

QLabel* hintLabel(const QString& text, int points, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(QFont(QStringLiteral("新宋体"), points));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QLatin1String(kHintStyle));
    return label;
}

}  // namespace

QvrUIFileList::QvrUIFileList(const QString& token, const QString& user_id, Servicer* servicer, QWidget* parent)
    : QvrUIFileList(*Config::instance(), token, user_id, servicer, parent)
{
}

QvrUIFileList::QvrUIFileList(const Config& config, const QString& token, const QString& user_id, Servicer* servicer,
                             QWidget* parent)
    : QWidget(parent), m_token(token), m_user_id(user_id), m_servicer(servicer), ui(new Form), m_config(config)
{
    build_form();
    lay_out();
    setAcceptDrops(true);
    // Pushes from the channel go to on_push; each new login rechecks rows still converting.
    m_ws = new QvrWS(m_user_id, QvrWS::Settings::from_config(m_config), this);
    connect(m_ws, &QvrWS::pdf_convert, this, &QvrUIFileList::on_push);
    connect(m_ws, &QvrWS::logged_in, this, &QvrUIFileList::recheck_converting);
    m_poll_timer = new QTimer(this);
    connect(m_poll_timer, &QTimer::timeout, this, &QvrUIFileList::poll_paths);
    // Runs every kPollMs but does nothing until set_path_source gives a source.
    m_poll_timer->start(kPollMs);
    // Milliseconds since the first call; the shared pointer keeps one clock across copies of the
    // lambda.
    m_now = [clock = std::make_shared<QElapsedTimer>()] {
        if (!clock->isValid()) clock->start();
        return clock->elapsed();
    };
}

QvrUIFileList::~QvrUIFileList()
{
    if (m_refusal_box) {
        // Disconnected first, so deleting the box does not queue a tell_refusals on a list being
        // destroyed.
        m_refusal_box->disconnect(this);
        delete m_refusal_box;
    }
    clear();
    delete ui;
}

void QvrUIFileList::build_form()
{
    setObjectName(QStringLiteral("QvrUIFileList"));
    setWindowTitle(QStringLiteral("Form"));
    resize(494, 345);
    ui->scrollArea = new QScrollArea(this);
    ui->scrollArea->setObjectName(QStringLiteral("scrollArea"));
    ui->scrollArea->setGeometry(350, 0, 120, 80);
    ui->scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui->scrollArea->setWidgetResizable(true);
    // Created without a parent; setWidget below moves it into the scroll area.
    ui->paramWidget = new QvrUIFileConfig();
    ui->paramWidget->setObjectName(QStringLiteral("paramWidget"));
    ui->paramWidget->setGeometry(0, 0, 118, 78);
    ui->scrollArea->setWidget(ui->paramWidget);
    ui->listWidget = new QListWidget(this);
    ui->listWidget->setObjectName(QStringLiteral("listWidget"));
    ui->listWidget->setGeometry(10, 10, 161, 71);
    ui->listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->btnAdd = new QPushButton(this);
    ui->btnAdd->setObjectName(QStringLiteral("btnAdd"));
    ui->btnAdd->setGeometry(200, 0, 91, 71);
    ui->btnAdd->setToolTip(QStringLiteral("添加文件"));
    ui->listWidget_tips = hintLabel(QStringLiteral("请将文件拖入此处添加"), 26, this);
    ui->listWidget_tips->setObjectName(QStringLiteral("listWidget_tips"));
    ui->listWidget_tips->setGeometry(30, 100, 421, 91);
    ui->param_tips = hintLabel(QStringLiteral("打印配置窗口"), 20, this);
    ui->param_tips->setObjectName(QStringLiteral("param_tips"));
    ui->param_tips->setGeometry(30, 230, 241, 81);
    // Hints never take the clicks meant for the list below them.
    for (QLabel* hint : {ui->listWidget_tips, ui->param_tips}) hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Connects on_btnAdd_clicked and on_listWidget_itemClicked through the names set above.
    QMetaObject::connectSlotsByName(this);
}

void QvrUIFileList::lay_out()
{
    QWidget* parent = parentWidget();
    // Example: a parent of 800 x 600 gives 800 x 420, placed 35 down.
    if (parent) setGeometry(0, 35, parent->width(), parent->height() * 7 / 10);
    const int w = width();
    const int h = height();
    QListWidget* list = ui->listWidget;
    // With width 800, the list gets 480, and the scroll area gets 300 and starts 5 to the right of
    // the list.
    list->resize(w * 6 / 10, h - 10);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui->scrollArea->resize(w * 4 / 10 - 20, h - 10);
    ui->scrollArea->move(list->x() + list->width() + 5, list->y());
    ui->paramWidget->setMinimumSize(0, 0);
    ui->paramWidget->hide();
    ui->btnAdd->setIcon(QIcon(QStringLiteral(":/img/add.png")));
    // A low strip for the button leaves room for three whole rows.
    ui->btnAdd->setIconSize(QSize(kAddStrip - 8, kAddStrip - 8));
    ui->btnAdd->resize(ui->btnAdd->width(), kAddStrip);
    ui->btnAdd->setStyleSheet(QStringLiteral("background-color:transparent;border:none;"));
    // Centred on the list, with its bottom one pixel above the list's bottom edge.
    ui->btnAdd->move(list->x() + (list->width() - ui->btnAdd->width()) / 2, list->y() + list->height() - 1 - kAddStrip);
    // The button sits in a strip of its own at the foot of the list, below the last row, so it
    // never covers a row's text or takes a click meant for a row. A chosen row is light, so its
    // status and icons stay readable.
    list->setStyleSheet(QStringLiteral("QListWidget{padding-bottom:%1px;background-color:white;}"
                                       "QListWidget::item:selected{background-color:rgb(222,238,252);}"
                                       "QListWidget::item:hover{background-color:rgb(240,247,254);}")
                            .arg(kAddStrip + 1));
    ui->listWidget_tips->move(70, list->height() / 2 - 50);
    ui->param_tips->move(ui->scrollArea->x() + 50, ui->scrollArea->y() + 75);
}

QString QvrUIFileList::dialog_filter()
{
    QStringList patterns;
    for (const char* type : kTypes) patterns << QStringLiteral("*.") + QLatin1String(type);
    // A single dialog filter entry listing *.pdf through *.tif, in the order of kTypes.
    return QStringLiteral("文档(") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

bool QvrUIFileList::is_valid(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile() && takesType(path);
}

QvrUIFile* QvrUIFileList::row_at(int index) const
{
    QListWidgetItem* item = ui->listWidget->item(index);
    // Null when there is no item at that index or its widget is not a row.
    return item ? qobject_cast<QvrUIFile*>(ui->listWidget->itemWidget(item)) : nullptr;
}

int QvrUIFileList::add(const QString& path)
{
    QString refusal;
    const int index = add_row(path, refusal);
    // Returns -1 for an empty or refused path; only a refusal is shown.
    if (!refusal.isEmpty()) tell_refusals({refusal});
    return index;
}

void QvrUIFileList::add_all(const QStringList& paths)
{
    QStringList refusals;
    for (const QString& path : paths) {
        QString refusal;
        add_row(path, refusal);
        if (!refusal.isEmpty()) refusals << refusal;
    }
    tell_refusals(refusals);
}

QString QvrUIFileList::refusal(const QString& path)
{
    const QString reason = QvrUIFile::refuse_reason(path);
    // The row's own reason comes first; the type refusal applies only when that reason is empty.
    // Its first line names the file, and its second lists the types.
    if (!reason.isEmpty() || takesType(path)) return reason;
    return QStringLiteral("不支持的文件类型：") + plaintext::oneLine(QFileInfo(path).fileName()) + QLatin1Char('\n') +
           typesLine();
}

int QvrUIFileList::add_row(const QString& path, QString& refusal)
{
    // An empty path, which a dropped non-local URL gives, is skipped without a refusal.
    if (path.isEmpty()) return -1;
    refusal = QvrUIFileList::refusal(path);
    if (!refusal.isEmpty()) return -1;
    QListWidget* list = ui->listWidget;
    auto* item = new QListWidgetItem(list);
    auto* row = new QvrUIFile(m_config, m_token, m_user_id, path, list);
    // The item was appended, so the row's index is the last position.
    row->m_index = list->count() - 1;
    row->m_servicer = m_servicer;
    // Each row also receives every push directly and checks the id itself.
    connect(m_ws, &QvrWS::pdf_convert, row, &QvrUIFile::pdf_convert);
    // Room for the scroll bar that a longer list shows, so no row's state is cut off.
    const int bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list->verticalScrollBar());
    // The row is made narrower by both frames and the scroll bar's width, whether or not the bar
    // shows yet.
    row->resize(list->width() - 2 * list->frameWidth() - bar, row->height());
    item->setSizeHint(row->size());
    list->setItemWidget(item, row);
    list->setCurrentItem(item);
    // The new row becomes current, and the panel shows its options, or the hint while it is not
    // ready.
    on_listWidget_itemClicked(item);
    connect(row, &QvrUIFile::convert_success, this, [this, row](int index) {
        qInfo("document %s is ready to print: %d pages", qUtf8Printable(row->m_display_name), row->m_page_count);
        // The panel is refreshed only when the converted row is still the current one, using the
        // index the row sends.
        if (index == ui->listWidget->currentRow()) on_listWidget_itemClicked(ui->listWidget->item(index));
    });
    connect(row, &QvrUIFile::delWidgetItem, this, &QvrUIFileList::del);
    connect(row, &QvrUIFile::document_id_known, this, &QvrUIFileList::on_document_id_known);
    ui->listWidget_tips->hide();
    return row->m_index;
}

void QvrUIFileList::tell_refusals(const QStringList& refusals)
{
    // Refusals are queued before any check, so one held back here is shown by a later call.
    m_waiting_refusals << refusals;
    // A closed box may linger until it is deleted: only a box on screen holds the next ones back.
    if ((m_refusal_box && m_refusal_box->isVisible()) || m_waiting_refusals.isEmpty()) return;
    // Another box over this window (a notice of the order) is read first, never covered.
    if (other_box_shown()) {
        if (!m_refusal_wait) {
            m_refusal_wait = new QTimer(this);
            m_refusal_wait->setSingleShot(true);
            connect(m_refusal_wait, &QTimer::timeout, this, [this] { tell_refusals({}); });
        }
        // Each held-back call restarts the timer; when it fires, the queue is tried again.
        m_refusal_wait->start(kRefusalWaitMs);
        return;
    }
    const QString text = refusals_text(m_waiting_refusals);
    const QString details = refusals_details(m_waiting_refusals);
    // Cleared before the box opens, so refusals arriving while it shows are queued for the next
    // box.
    m_waiting_refusals.clear();
    m_refusal_box = plaintext::openBox(QMessageBox::Information, QStringLiteral("提示"), text, this);
    if (!details.isEmpty()) m_refusal_box->setDetailedText(details);
    // Closed, or deleted unclosed: the refusals that came meanwhile get the next box.
    const auto next = [this] { QTimer::singleShot(0, this, [this] { tell_refusals({}); }); };
    connect(m_refusal_box, &QMessageBox::finished, this, next);
    connect(m_refusal_box, &QObject::destroyed, this, next);
}

bool QvrUIFileList::other_box_shown() const
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // Counts only message boxes whose parent belongs to this window.
        if (box && box->isVisible() && box->parentWidget() && box->parentWidget()->window() == window()) return true;
    }
    return false;
}

QString QvrUIFileList::refusals_text(const QStringList& refusals)
{
    // What to do is said once, after the files it is about, and first of all fits the box.
    QStringList advice;
    // Advice lines are collected first: each later line, cut to kRowChars, is kept once, and only
    // while it needs at most half the remaining budget. Two refusals for unsupported types thus
    // add the types line once.
    int budget = plaintext::kShownChars - 40;  // room for the count of the rest
    for (const QString& refusal : refusals) {
        for (const QString& part : refusal.split(QLatin1Char('\n')).mid(1)) {
            const QString line = plaintext::bounded(plaintext::oneLine(part), plaintext::kRowChars);
            if (line.trimmed().isEmpty() || advice.contains(line) || line.size() + 1 > budget / 2) continue;
            advice << line;
            budget -= line.size() + 1;
        }
    }
    QStringList lines;
    for (const QString& refusal : refusals) {
        const QString line = keepEnds(namingLine(refusal), plaintext::kRowChars);
        // The first name is always listed; later names need room in the budget, and at most
        // kListedRefusals are listed. With 5 refusals and 3 listed, the last line counts the other
        // 2.
        if (lines.size() == kListedRefusals || (!lines.isEmpty() && line.size() + 1 > budget)) break;
        lines << line;
        budget -= line.size() + 1;
    }
    if (lines.size() < refusals.size())
        lines << QStringLiteral("另有%1个文件未添加。").arg(refusals.size() - lines.size());
    return (lines + advice).join(QLatin1Char('\n'));
}

QString QvrUIFileList::refusals_details(const QStringList& refusals)
{
    const QStringList shown = refusals_text(refusals).split(QLatin1Char('\n'));
    bool whole = true;
    // The names lead the text in refusal order, so line i is compared with refusal i. Any name
    // left out or shortened by keepEnds calls for details.
    for (int i = 0; i < refusals.size() && whole; ++i) whole = i < shown.size() && shown[i] == namingLine(refusals[i]);
    if (whole) return {};
    QStringList lines;
    for (const QString& refusal : refusals.mid(0, kDetailedRefusals))
        lines << plaintext::isolated(keepEnds(namingLine(refusal), plaintext::kShownChars));
    if (refusals.size() > kDetailedRefusals)
        lines << QStringLiteral("另有%1个文件未添加。").arg(refusals.size() - kDetailedRefusals);
    return lines.join(QLatin1Char('\n'));
}

int QvrUIFileList::del(int index)
{
    QListWidget* list = ui->listWidget;
    // Returns 0 for an index out of range and 1 after a deletion.
    if (index < 0 || index >= list->count()) return 0;
    QvrUIFile* row = row_at(index);
    // Off the panel, the channel and the list before it goes; it goes later, since this may run
    // inside the row's own click handler.
    ui->paramWidget->set_file(nullptr);
    if (row) {
        row->disconnect(this);
        m_ws->disconnect(row);
        row->hide();
        row->deleteLater();
    }
    // takeItem removes the item from the list without freeing it, hence the delete.
    delete list->takeItem(index);
    for (int p = index; p < list->count(); ++p)
        if (QvrUIFile* r = row_at(p)) r->m_index = p;
    // The panel is hidden after any deletion, even of a row that was not current.
    ui->paramWidget->setMinimumSize(0, 0);
    ui->paramWidget->hide();
    ui->param_tips->show();
    if (list->count() == 0) ui->listWidget_tips->show();
    return 1;
}

void QvrUIFileList::clear()
{
    // The poll and the path source stop first, so no new rows arrive while the list empties.
    m_poll_timer->stop();
    m_take_paths = nullptr;
    ui->paramWidget->set_file(nullptr);
    while (ui->listWidget->count() > 0) del(ui->listWidget->count() - 1);
}

int QvrUIFileList::is_param_ok()
{
    const QList<QvrUIFile*> rows = get_uifiles();
    // 1 for an empty list, 2 for a row not ready, 3 for a price error, 0 otherwise; the first row
    // in list order that fails decides.
    if (rows.isEmpty()) return 1;
    for (QvrUIFile* row : rows) {
        if (row->m_status != QvrUIFile::EF_READY) return 2;
        if (row->m_price_error) return 3;
    }
    return 0;
}

QList<QvrUIFile*> QvrUIFileList::get_uifiles()
{
    QList<QvrUIFile*> rows;
    for (int i = 0; i < ui->listWidget->count(); ++i)
        if (QvrUIFile* row = row_at(i)) rows << row;
    return rows;
}

void QvrUIFileList::update_servicer(Servicer* servicer)
{
    m_servicer = servicer;
    const int current = ui->listWidget->currentRow();
    for (int i = 0; i < ui->listWidget->count(); ++i) {
        QvrUIFile* row = row_at(i);
        if (!row) continue;
        row->update_servicer(servicer);
        // The current row is rebound, so the panel refills with the new provider's choices.
        if (i == current) ui->paramWidget->set_file(row);
    }
}

void QvrUIFileList::set_dragEnter_enable(bool enable)
{
    // Only the hint changes; drops are still accepted.
    ui->listWidget_tips->setText(enable ? QStringLiteral("请将文件拖入此处添加") : QStringLiteral("请点击“+”添加文件"));
}

void QvrUIFileList::set_path_source(std::function<QStringList()> take)
{
    m_take_paths = std::move(take);
    // The source is read at once, then on each timer tick.
    poll_paths();
}

void QvrUIFileList::poll_paths()
{
    if (!m_take_paths) return;
    const QStringList paths = m_take_paths();
    if (!paths.isEmpty()) add_all(paths);
}

void QvrUIFileList::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL drag is accepted here; add_row refuses what the list does not take.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void QvrUIFileList::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) paths << url.toLocalFile();
    add_all(paths);
}

void QvrUIFileList::on_btnAdd_clicked()
{
    // Not exec(): the rows' requests and the pushes go on while the dialog is open.
    auto* dialog = new QFileDialog(this, QStringLiteral("请选择您要打印的文档"), documentsFolder(), dialog_filter());
    dialog->setFileMode(QFileDialog::ExistingFiles);
    windowplace::withoutMaximise(*dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::filesSelected, this, &QvrUIFileList::add_all);
    dialog->open();
}

void QvrUIFileList::on_listWidget_itemClicked(QListWidgetItem* item)
{
    QvrUIFile* row = item ? qobject_cast<QvrUIFile*>(ui->listWidget->itemWidget(item)) : nullptr;
    show_panel_for(row);
}

void QvrUIFileList::show_panel_for(QvrUIFile* row)
{
    ui->paramWidget->set_file(row);
    const bool ready = row && row->m_status == QvrUIFile::EF_READY;
    // 380 lets the scroll area scroll the 378-pixel panel; the panel shows only for a ready row.
    ui->paramWidget->setMinimumSize(0, ready ? 380 : 0);
    ui->paramWidget->setVisible(ready);
    ui->param_tips->setVisible(!ready);
}

void QvrUIFileList::on_push(const QString& doc_id, int status)
{
    // Only ids that pass is_document_id are kept.
    if (QvrUIFile::is_document_id(doc_id)) keep_push(doc_id, status);
}

void QvrUIFileList::keep_push(const QString& doc_id, int status)
{
    forget_old_pushes();
    // A repeated id moves to the end with its latest status, so m_push_order stays in time order.
    if (m_pushes.contains(doc_id)) m_push_order.removeOne(doc_id);
    m_pushes.insert(doc_id, {status, m_now()});
    m_push_order.append(doc_id);
    while (m_push_order.size() > kMaxKeptPushes) m_pushes.remove(m_push_order.takeFirst());
}

void QvrUIFileList::forget_old_pushes()
{
    const qint64 oldest = m_now() - kKeepPushMs;
    // The order is by time, so the scan stops at the first entry that is recent enough.
    while (!m_push_order.isEmpty() && m_pushes.value(m_push_order.first()).at < oldest)
        m_pushes.remove(m_push_order.takeFirst());
}

const QvrUIFileList::KeptPush* QvrUIFileList::kept_push(const QString& doc_id)
{
    forget_old_pushes();
    const auto kept = m_pushes.constFind(doc_id);
    // The pointer stays valid only until m_pushes next changes.
    return kept != m_pushes.constEnd() ? &kept.value() : nullptr;
}

int QvrUIFileList::kept_pushes()
{
    forget_old_pushes();
    return m_pushes.size();
}

void QvrUIFileList::on_document_id_known(int index)
{
    QvrUIFile* row = row_at(index);
    if (!row) return;
    // Replays a push that arrived before the row knew its id.
    if (const KeptPush* kept = kept_push(row->m_document_id)) row->pdf_convert(row->m_document_id, kept->status);
}

void QvrUIFileList::recheck_converting()
{
    for (QvrUIFile* row : get_uifiles()) {
        if (row->m_status != QvrUIFile::EF_CONVERTING || row->m_document_id.isEmpty()) continue;
        if (const KeptPush* kept = kept_push(row->m_document_id))
            row->pdf_convert(row->m_document_id, kept->status);
        else
            recheck(row);
    }
}

void QvrUIFileList::recheck(QvrUIFile* row)
{
    // The server's check tells whether the conversion ended while no push could arrive; only a
    // finished one moves the row on, anything else leaves it waiting for its push. One check per
    // document at a time, however often the channel comes back.
    const QString id = row->m_document_id;
    // m_rechecking holds the ids with a request in flight; each id leaves it when its reply
    // arrives, whatever the reply.
    if (m_rechecking.contains(id)) return;
    m_rechecking.insert(id);
    const MHttpClient::Params params{{QStringLiteral("token"), row->m_token},
                                     {QStringLiteral("hash"), row->m_file_hash},
                                     {QStringLiteral("file_name"), row->m_display_name}};
    MHttpClient::get(this, m_config.get_url() + QStringLiteral("/c2/document/checkDocument"), params, {},
                     [this, id, row = QPointer<QvrUIFile>(row)](const HttpReply& reply) {
                         m_rechecking.remove(id);
                         // A failed request is parsed as an empty body, which fails the check
                         // below.
                         const Json::Value rsp = parseApiReply(reply.ok ? reply.body.toStdString() : std::string());
                         if (!row || CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return;
                         const Json::Value& data = rsp["data"];
                         // The row moves on only when check is 1 and the id in the reply matches
                         // the row's id.
                         if (jsonfields::integer(data, "check") != 1) return;
                         if (jsonfields::textOrNumber(data, "user_document_id") != id.toStdString()) return;
                         row->pdf_convert(id, QvrUIFile::EF_READY);
                     });
}
