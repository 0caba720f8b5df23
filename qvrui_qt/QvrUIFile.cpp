/*
 * Carries one document row from its file to a state ready to print, and prices it. The constructor
 * starts the MD5 hash in the background and a short delay timer; start_init runs init only when
 * both are done, whichever finishes last. on_checked branches on the server's check value: the
 * page count is fetched, or the row waits for a conversion push, or the file is uploaded and a
 * repeating timer polls for its id. set_status paints the state label; on ready it sets the page
 * range, reprices the row and tells the list.
 */
#include "QvrUIFile.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>

#include "BackgroundCall.h"
#include "CHttpClient.h"
#include "LogThrottle.h"
#include "Config.h"
#include "MHttpClient.h"
#include "OptionCodes.h"
#include "Oss.h"
#include "PlainText.h"
#include "PrintPrice.h"
#include "QvrUIFileForm.h"
#include "Servicer.h"
#include "httpapi.h"
#include "platform/JsonFields.h"

static void initLibraryResources()
{
    // Registers the library's compiled resources before setupUi loads the form.
    Q_INIT_RESOURCE(qvrui_qt);
}

namespace {

struct StatusLook {
    const char* text;
    const char* style;
};

// Indexed by EFStatus, so the order must follow the enum's values 0 to 5; set_status reads it only
// within that range.
constexpr StatusLook kLooks[] = {
    {"...", "color:gray;"},       {"正在上传…", "color:gray;"}, {"上传失败", "color:red;"},
    {"正在转码…", "color:gray;"}, {"等待打印", "color:green;"}, {"转码失败", "color:red;"},
};

// One ask of the upload service for a document id. Quiet: the poll asks many times before the
// id exists, and writes its own few lines.
HttpReply askDocumentId(const std::string& url, const std::string& hash)
{
    // Runs on a background thread, so it builds its own client and returns everything in the reply
    // without touching the row. ok needs curl code 0 and an HTTP status from 200 to 299.
    const CHttpClient client;
    const CHttpClient::StringMap query{{"m_file_hash", hash}};
    std::string body;
    HttpReply reply;
    reply.curlCode = client.get(&query, nullptr, body, url, &reply.status);
    reply.ok = reply.curlCode == 0 && reply.status >= 200 && reply.status < 300;
    reply.body = QString::fromUtf8(body.c_str());
    return reply;
}

// The reply's "data" when the server accepted the request; null otherwise.
Json::Value acceptedData(const HttpReply& reply)
{
    // A reply that failed in transport is not parsed; empty text goes in its place.
    const Json::Value rsp = parseApiReply(reply.ok ? reply.body.toStdString() : std::string());
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return {};
    return rsp["data"];
}

}  // namespace

bool QvrUIFile::is_document_id(const QString& id)
{
    // Built once. The anchors require the whole text to match: "ab_12-" passes, while "", "12 34"
    // and any 65-character id fail.
    static const QRegularExpression kId(QStringLiteral("^[0-9A-Za-z_-]{1,64}$"));
    return kId.match(id).hasMatch();
}

QString QvrUIFile::refuse_reason(const QString& path)
{
    const QFileInfo info(path);
    // The reason is one line wherever it shows: a name's own line breaks must not split it. A
    // missing file is named by the whole path given: its folder may be what is wrong.
    if (!info.exists()) return QStringLiteral("文件不存在：") + plaintext::oneLine(path);
    const QString name = plaintext::oneLine(info.fileName().isEmpty() ? path : info.fileName());
    // A folder or another non-file path stops here.
    if (!info.isFile()) return QStringLiteral("不是文件：") + name;
    QFile file(path);
    // Readability is tested before size, so an unreadable empty file reports as unreadable.
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("无法读取文件：") + name;
    // An empty file would be uploaded and priced as a page.
    if (info.size() == 0) return QStringLiteral("文件为空，无法打印：") + name;
    // The comparison is strict: a file of exactly 512 MiB is accepted.
    if (info.size() > kMaxFileBytes) return QStringLiteral("文件超过512MB，无法上传：") + name;
    return {};
}

QvrUIFile::QvrUIFile(const QString& token, const QString& user_id, const QString& path, QWidget* parent)
    : QvrUIFile(*Config::instance(), token, user_id, path, parent)
{
}

QvrUIFile::QvrUIFile(const Config& config, const QString& token, const QString& user_id, const QString& path,
                     QWidget* parent)
    : QWidget(parent),
      m_token(token),
      m_user_id(user_id),
      ui(new QvrUIFileForm),
      m_base_url(config.get_url()),
      m_upload_url(config.get_upload_service_url()),
      m_oss_endpoint(config.get_oss_endpoint())
{
    initLibraryResources();
    ui->setupUi(this);
    // The row takes the parent's width, or the form's default width without a parent.
    resize(parent ? parent->width() : QvrUIFileForm::kWidth, QvrUIFileForm::kHeight);
    for (QWidget* w : {static_cast<QWidget*>(ui->lbStatus), static_cast<QWidget*>(ui->btnView),
                       static_cast<QWidget*>(ui->btnDel)}) {
        // The state label and both buttons move 70 px left. Each one's distance from the right
        // edge is stored for resizeEvent: at width 800 and x 700 the gap is 100, so at width 600
        // the widget sits at x 500.
        w->move(w->x() - 70, w->y());
        m_right_gaps.append({w, width() - w->x()});
    }

    // A "\" is an ordinary character in a file name here, so the path is kept as given.
    m_file_path = path;
    // lastIndexOf returns -1 when there is no '/', so the whole path becomes the name.
    m_display_name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QFontMetrics metrics(ui->lbDocName->font());
    plaintext::setText(ui->lbDocName, metrics.elidedText(plaintext::oneLine(m_display_name), Qt::ElideMiddle, ui->lbDocName->width()));
    ui->lbDocName->setToolTip(plaintext::toolTip(m_file_path));
    ui->lbPrintParam->clear();
    ui->lbprice->clear();
    ui->lbprice->hide();
    set_status(EF_NEW);
    // Links on_btnDel_clicked and on_btnView_clicked to the form's buttons by their object names.
    QMetaObject::connectSlotsByName(this);

    // A row without a path starts no hash, check or timer. m_docid_timer stays null, and
    // get_docid_after_oss tests for that.
    if (path.isEmpty()) return;
    m_docid_timer = new QTimer(this);
    connect(m_docid_timer, &QTimer::timeout, this, &QvrUIFile::get_docid_after_oss);
    start_hash();
    // The delay and the hash both call start_init; the check runs after whichever comes last.
    QTimer::singleShot(m_timings.init_delay_ms, this, [this] {
        m_delay_passed = true;
        start_init();
    });
}

QvrUIFile::~QvrUIFile()
{
    // The form object is held by a plain pointer, so the row deletes it itself.
    delete ui;
}

QvrUIFile::Hashed QvrUIFile::hash_file(const QString& path)
{
    Hashed out;
    // The size is taken before the refusal check, so a refused row still reports one; for a
    // missing file Qt gives 0.
    out.size = QString::number(QFileInfo(path).size());
    // The file may have changed since the list checked it.
    out.refused = refuse_reason(path);
    if (!out.refused.isEmpty()) return out;
    QFile file(path);
    QCryptographicHash md5(QCryptographicHash::Md5);
    // addData reads the file to its end, and the error check catches a read that failed partway.
    if (!file.open(QIODevice::ReadOnly) || !md5.addData(&file) || file.error() != QFileDevice::NoError) {
        out.refused = QStringLiteral("无法读取文件：") + plaintext::oneLine(QFileInfo(path).fileName());
        return out;
    }
    out.hash = QString::fromLatin1(md5.result().toHex());
    return out;
}

void QvrUIFile::start_hash()
{
    // The background task gets its own copy of the path, so it reads nothing from the row.
    const QString path = m_file_path;
    runInBackground<Hashed>(
        this, [path] { return hash_file(path); },
        [this](Hashed hashed) {
            m_file_size = hashed.size;
            // An empty hash means the file was refused; the reason goes into the tooltip and the
            // row shows the upload as failed.
            if (hashed.hash.isEmpty()) {
                qWarning("%s; not uploaded", qUtf8Printable(hashed.refused));
                ui->lbStatus->setToolTip(plaintext::toolTip(hashed.refused));
                set_status(EF_UPLOAD_FAILED);
                return;
            }
            m_file_hash = hashed.hash;
            m_hashed = true;
            start_init();
        });
}

void QvrUIFile::start_init()
{
    // Both preconditions must hold, and m_init_started makes the check run only once.
    if (!m_hashed || !m_delay_passed || m_init_started) return;
    m_init_started = true;
    init();
}

void QvrUIFile::init()
{
    if (!m_hashed) return;
    check_doc();
}

void QvrUIFile::check_doc()
{
    const MHttpClient::Params params{{QStringLiteral("token"), m_token},
                                     {QStringLiteral("hash"), m_file_hash},
                                     {QStringLiteral("file_name"), m_display_name}};
    MHttpClient::get(this, m_base_url + QStringLiteral("/c2/document/checkDocument"), params, {},
                     [this](const HttpReply& reply) { on_checked(reply); });
}

void QvrUIFile::on_checked(const HttpReply& reply)
{
    const Json::Value data = acceptedData(reply);
    const int check = jsonfields::integer(data, "check");
    // 1 goes on to the page count; 2 waits in the converting state for the push; 0 uploads; any
    // other value leaves the row new.
    if (check == 1 || check == 2) {
        const auto id = jsonfields::wholeNumber(data, "user_document_id");
        // A known document without a usable id goes the road of an unknown one.
        if (!id || *id <= 0) return start_upload();
        set_document_id(QString::number(*id));
        if (check == 1) return get_page();
        return set_status(EF_CONVERTING);
    }
    if (check == 0) return start_upload();
    // Any other answer: the row stays new.
}

void QvrUIFile::get_page()
{
    // Only one page request runs at a time, and only once the row has an id.
    if (m_page_in_flight || m_document_id.isEmpty()) return;
    m_page_in_flight = true;
    ++m_page_tries;
    const MHttpClient::Params params{{QStringLiteral("token"), m_token}, {QStringLiteral("document_id"), m_document_id}};
    MHttpClient::get(this, m_base_url + QStringLiteral("/c2/upload/yunPan"), params, {},
                     [this](const HttpReply& reply) { on_page(reply); });
}

void QvrUIFile::on_page(const HttpReply& reply)
{
    m_page_in_flight = false;
    const Json::Value data = acceptedData(reply);
    const int pages = jsonfields::integer(data, "filepage");
    if (pages >= 1) {
        m_page_tries = 0;
        m_page_count = pages;
        return set_status(EF_READY);
    }
    // With page_tries 3, the first and second failures each retry after page_retry_ms. The third
    // failure sets the count at 3, which is no longer below the limit, so three requests in all
    // come before the failure.
    if (m_page_tries < m_timings.page_tries) {
        QTimer::singleShot(m_timings.page_retry_ms, this, &QvrUIFile::get_page);
        return;
    }
    // A ready row without pages would be priced at nothing.
    qWarning("no page count for document %s after %d tries", qUtf8Printable(m_document_id), m_page_tries);
    m_page_tries = 0;
    set_status(EF_CONVERT_FAILED);
}

void QvrUIFile::start_upload()
{
    set_status(EF_UPLOADING);
    // The Oss object is a child of the row. It is released with deleteLater because its own
    // callback is still running when it is released.
    auto* oss = new Oss(this, m_base_url, m_upload_url, m_oss_endpoint, this);
    oss->upload([this, oss](bool ok) {
        oss->deleteLater();
        if (!ok) return set_status(EF_UPLOAD_FAILED);
        set_status(EF_CONVERTING);
        // Each upload starts the poll count and the log clock over.
        m_docid_polls = 0;
        m_docid_logged.start();
        qInfo("document id poll for %s started", qUtf8Printable(m_display_name));
        // The timer repeats every docid_interval_ms, and each tick runs get_docid_after_oss.
        m_docid_timer->start(m_timings.docid_interval_ms);
    });
}

void QvrUIFile::get_docid_after_oss()
{
    if (!m_docid_timer || m_docid_in_flight) return;  // no file, or the next tick asks again
    ++m_docid_polls;
    m_docid_in_flight = true;
    // The URL and hash are copied to std::string, so the background task shares nothing with the
    // row.
    const std::string url = (m_upload_url + QStringLiteral("/docid")).toStdString();
    const std::string hash = m_file_hash.toStdString();
    runInBackground<HttpReply>(
        this, [url, hash] { return askDocumentId(url, hash); }, [this](HttpReply reply) { on_docid(reply); });
}

void QvrUIFile::on_docid(const HttpReply& reply)
{
    m_docid_in_flight = false;
    // A reply that arrives after the poll has stopped, through success or giving up, is dropped.
    if (!m_docid_timer->isActive()) return;
    const QByteArray name = m_display_name.toUtf8();
    // Only a body that passes is_document_id counts; any other body is treated as no id yet.
    if (reply.ok && is_document_id(reply.body)) {
        m_docid_timer->stop();
        qInfo("document id %s for %s after %d polls", qUtf8Printable(reply.body), name.constData(), m_docid_polls);
        return set_document_id(reply.body);
    }
    if (m_docid_polls < m_timings.docid_max_polls) {
        // Between progress lines, failed polls are silent, so at most one line is written per
        // docid_log_interval_ms.
        if (m_docid_logged.elapsed() < m_timings.docid_log_interval_ms) return;
        m_docid_logged.restart();
        qInfo("still no document id for %s after %d polls (last answer: curl %d, HTTP %ld)", name.constData(),
              m_docid_polls, reply.curlCode, reply.status);
        return;
    }
    // The poll count has reached docid_max_polls: polling stops and the row shows the upload as
    // failed.
    m_docid_timer->stop();
    qWarning("no document id for %s after %d polls (last answer: curl %d, HTTP %ld)", name.constData(), m_docid_polls,
             reply.curlCode, reply.status);
    set_status(EF_UPLOAD_FAILED);
}

void QvrUIFile::set_document_id(const QString& id)
{
    m_document_id = id;
    emit document_id_known(m_index);
}

void QvrUIFile::pdf_convert(const QString& doc_id, int status)
{
    // An empty id is no document: it never matches a row that has none yet.
    if (doc_id.isEmpty() || doc_id != m_document_id || m_status == EF_READY) return;
    // Every row sees every push; a flood of them must not rotate the log away.
    static LogThrottle throttle("conversion pushes for rows", 20, std::chrono::minutes(1));
    if (throttle.admit()) qDebug("QvrUIFile::pdf_convert : %s , status %d", qUtf8Printable(doc_id), status);
    // A ready push fetches the page count instead of setting ready itself, because on_page sets
    // ready only with a count of 1 or more.
    if (status == EF_READY) return get_page();
    // Any status other than 4 or 5 is ignored.
    if (status == EF_CONVERT_FAILED) set_status(EF_CONVERT_FAILED);
}

void QvrUIFile::set_status(EFStatus status)
{
    m_status = status;
    // An out-of-range status is still stored, but the label is left as it was.
    if (status < EF_NEW || status > EF_CONVERT_FAILED) return;
    ui->lbStatus->setText(QString::fromUtf8(kLooks[status].text));
    ui->lbStatus->setStyleSheet(QLatin1String(kLooks[status].style));
    if (status != EF_READY) return;
    // A ready row prints its whole document: the end page becomes the page count, and the start
    // page keeps its value.
    m_end_page = m_page_count;
    update_info();
    emit convert_success(m_index);
}

void QvrUIFile::update_servicer(Servicer* servicer)
{
    // The same provider comes back as a new record whenever the addresses reload: its binding is
    // found again by name. Another provider's list starts over.
    if (m_servicer && servicer != m_servicer) {
        const bool same = servicer && servicer->id == m_servicer->id;
        // The old index is turned into a name through the old provider and looked up in the new
        // list. A binding at index 2 before and index 1 now stays chosen as 1; a name that is gone
        // gives -1, which becomes 0.
        const int kept = same ? servicer->bindings.indexOf(OptionCodes::toText_bind(m_servicer, m_binding)) : -1;
        m_binding = std::max(kept, 0);
    }
    m_servicer = servicer;
    // Colour or two-sided printing that this provider does not offer falls back to what it does.
    if (servicer && !OptionCodes::offers_color(servicer)) m_color = 0;
    if (servicer && !OptionCodes::offers_duplex(servicer)) m_duplex = 0;
    update_info();
}

PrintOptions QvrUIFile::options() const
{
    PrintOptions o;
    o.copies = m_copies;
    o.start_page = m_start_page;
    o.end_page = m_end_page;
    o.page_count = m_page_count;
    o.color = m_color;
    o.size = m_size;
    o.material = m_material;
    o.duplex = m_duplex;
    o.binding = m_binding;
    return o;
}

void QvrUIFile::update_info()
{
    // Without a provider the option line keeps its previous text.
    if (m_servicer) plaintext::setText(ui->lbPrintParam, plaintext::oneLine(PrintPrice::option_line(m_servicer, options())));
    calc_price();
}

void QvrUIFile::calc_price()
{
    if (!m_servicer) {
        m_price_error = true;  // nothing to price with: never charged
        return;
    }
    m_price_error = false;
    const std::optional<PriceResult> price = PrintPrice::calc(m_servicer, options());
    // Both parts are never negative (a unit price of at least 1 fen, a binding price of at least
    // 0), so a total within INT_MAX keeps each fee within int as well. On failure the fee fields
    // keep their last values, and m_price_error marks the row.
    if (!price || price->total_price > INT_MAX) return show_price_error();
    m_print_fee = static_cast<int>(price->print_fee);
    m_binding_fee = static_cast<int>(price->binding_fee);
    m_total_price = static_cast<int>(price->total_price);
    m_print_detail = price->print_detail;
    m_binding_detail = price->binding_detail;
    ui->lbprice->setText(PrintPrice::money_text(price->total_price));
    ui->lbprice->setStyleSheet(QStringLiteral("color:black;"));
    ui->lbprice->setToolTip(plaintext::toolTip(price->tool_tip()));
}

void QvrUIFile::show_price_error()
{
    m_price_error = true;
    ui->lbprice->setText(QStringLiteral("异常"));
    ui->lbprice->setStyleSheet(QStringLiteral("color:red;"));
}

// These converters pass straight to OptionCodes, so text and codes match those the price uses.
QString QvrUIFile::toText_color(int code)
{
    return OptionCodes::toText_color(code);
}

QString QvrUIFile::toText_size(int code)
{
    return OptionCodes::toText_size(code);
}

QString QvrUIFile::toText_material(int code)
{
    return OptionCodes::toText_material(code);
}

QString QvrUIFile::toText_duplex(int code)
{
    return OptionCodes::toText_duplex(code);
}

QString QvrUIFile::toText_bind(int index) const
{
    return OptionCodes::toText_bind(m_servicer, index);
}

int QvrUIFile::toNumber_color(const QString& text)
{
    return OptionCodes::toNumber_color(text);
}

int QvrUIFile::toNumber_size(const QString& text)
{
    return OptionCodes::toNumber_size(text);
}

int QvrUIFile::toNumber_material(const QString& text)
{
    return OptionCodes::toNumber_material(text);
}

int QvrUIFile::toNumber_duplex(const QString& text)
{
    return OptionCodes::toNumber_duplex(text);
}

void QvrUIFile::on_btnDel_clicked()
{
    // The row only reports its index; the list removes the row.
    emit delWidgetItem(m_index);
}

void QvrUIFile::on_btnView_clicked()
{
    // Opens the file with the desktop's default program; a failure is only logged.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_file_path)))
        qWarning("no program opens %s", qUtf8Printable(m_display_name));
}

void QvrUIFile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Uses the gaps stored in the constructor to keep each right-hand widget at the same distance
    // from the edge.
    for (const auto& [w, gap] : m_right_gaps) w->move(width() - gap, w->y());
}

void QvrUIFile::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(215, 215, 215));
    // Draws a light grey separator on the row's bottom pixel line.
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}
