/*
 * Runs the first order step: choose a delivery address and a service provider, then go on. The
 * constructor builds the form and the file list, sets up a single-shot retry timer and a
 * one-second countdown timer, and delays the first address load by 50 ms. Each load follows a
 * chain: the generation-checked address fetch, then fill_addresses, then reload_servicers for the
 * chosen address, then apply_servicer. apply_servicer hands the provider to the file list, emits
 * servicer_changed and updates the failure line. While a load runs the combos are disabled; a
 * failure at the end schedules retry after a backoff delay, and a success without failure resets
 * the backoff.
 */
#include "CloudWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

#include "AddrListWidget.h"
#include "AddressBookApi.h"
#include "BackgroundCall.h"
#include "Config.h"
#include "PlainText.h"
#include "QvrUIFileList.h"
#include "ServicerList.h"
#include "SingleInstance.h"
#include "Status.h"

namespace {

// The countdown, the retry line and the refusal message all start with this text.
const char* kNetFailed = "网络连接失败，未能获取收件信息和服务商。";

const char* kComboStyle =
    "QComboBox { background-color: white; }QComboBox QAbstractItemView:item{font-family: "
    "PingFangSC-Regular;font-size:12px;min-height:30px;min-width:20px;}";

}  // namespace

CloudWidget::CloudWidget(QWidget* parent) : CloudWidget(*Config::instance(), parent) {}

CloudWidget::CloudWidget(const Config& config, QWidget* parent) : QWidget(parent), m_base_url(config.get_url())
{
    build_form();
    build_file_list(config);
    m_servicers = new ServicerList(this);
    m_retry_timer = new QTimer(this);
    // Single-shot, because update_network_state schedules each retry separately with the next
    // backoff delay.
    m_retry_timer->setSingleShot(true);
    connect(m_retry_timer, &QTimer::timeout, this, &CloudWidget::retry);
    m_countdown = new QTimer(this);
    // Ticks every second to redraw the remaining seconds, and is started and stopped together with
    // the retry timer.
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, &CloudWidget::show_retry_countdown);
    QMetaObject::connectSlotsByName(this);
    // Nothing is loading yet, so this enables the controls and hides lb_wait, which otherwise
    // starts out visible.
    update_enabled();
    // After the window is on the screen.
    QTimer::singleShot(50, this, &CloudWidget::delayed_init);
}

CloudWidget::~CloudWidget() = default;

void CloudWidget::build_form()
{
    setObjectName(QStringLiteral("CloudWidget"));
    resize(908, 378);
    auto* label_addr = new QLabel(QStringLiteral("收件信息："), this);
    label_addr->setGeometry(12, 15, 84, 16);
    cbx_addr = new QComboBox(this);
    cbx_addr->setObjectName(QStringLiteral("cbx_addr"));
    cbx_addr->setGeometry(98, 9, 401, 31);
    btn_addr = new QPushButton(this);
    btn_addr->setObjectName(QStringLiteral("btn_addr"));
    btn_addr->setGeometry(500, 10, 41, 31);
    btn_addr->setFlat(true);
    btn_addr->setIcon(QIcon(QStringLiteral(":/img/modify.png")));
    btn_addr->setIconSize(QSize(28, 28));
    btn_addr->setToolTip(QStringLiteral("管理收件信息"));
    auto* label_servicer = new QLabel(QStringLiteral("服务商："), this);
    label_servicer->setGeometry(567, 16, 70, 16);
    cbx_servicer = new QComboBox(this);
    cbx_servicer->setObjectName(QStringLiteral("cbx_servicer"));
    cbx_servicer->setGeometry(640, 10, 221, 31);
    auto* delegate = new QStyledItemDelegate(this);
    for (QComboBox* c : {cbx_addr, cbx_servicer}) {
        c->setItemDelegate(delegate);
        c->setStyleSheet(QString::fromUtf8(kComboStyle));
    }
    btn_next = new QPushButton(QStringLiteral("下 一 步"), this);
    btn_next->setObjectName(QStringLiteral("btn_next"));
    btn_next->setGeometry(670, 302, 211, 51);
    btn_next->setFont(QFont(QStringLiteral("黑体"), 20));
    btn_next->setStyleSheet(QStringLiteral(
        "QPushButton{ background-color: rgb(0, 168, 255); border:1px solid gray; color:white; }QPushButton:hover{ "
        "background-color: rgb(6, 130, 204);}"));
    lb_net = new QLabel(this);
    lb_net->setObjectName(QStringLiteral("lb_net"));
    lb_net->setGeometry(12, 306, 540, 44);
    lb_net->setWordWrap(true);
    lb_net->setStyleSheet(QStringLiteral("color:rgb(220, 50, 50);"));
    lb_net->hide();
    lb_wait = new QLabel(this);
    lb_wait->setObjectName(QStringLiteral("lb_wait"));
    // lb_wait takes lb_net's place; update_enabled shows it only while lb_net is hidden, so the
    // two never overlap.
    lb_wait->setGeometry(lb_net->geometry());
    lb_wait->setStyleSheet(QStringLiteral("color:gray;"));
    lb_wait->setText(QStringLiteral("正在读取收件信息，请稍候…"));
    btn_retry = new QPushButton(QStringLiteral("重 试"), this);
    btn_retry->setObjectName(QStringLiteral("btn_retry"));
    btn_retry->setGeometry(560, 312, 91, 31);
    btn_retry->hide();
}

void CloudWidget::build_file_list(const Config& config)
{
    Status* status = Status::instance();
    m_file_list = new QvrUIFileList(config, status->get_token(), status->get_user_id(), nullptr, this);
    if (!status->drag_enabled) m_file_list->set_dragEnter_enable(false);
    // Documents handed over by later starts of the program, also those that came before the list.
    if (SingleInstance* running = SingleInstance::claimed()) {
        // The QPointer turns into null once the SingleInstance object is destroyed, and the list
        // then gets an empty list.
        m_file_list->set_path_source([running = QPointer<SingleInstance>(running)] {
            return running ? running->take_pending() : QStringList();
        });
    }
}

bool CloudWidget::is_loading() const
{
    // Loading means that either the address fetch or the provider fetch is still in flight.
    return m_loading_addresses || m_servicers->is_loading();
}

void CloudWidget::update_enabled()
{
    const bool idle = !is_loading();
    cbx_addr->setEnabled(idle);
    cbx_servicer->setEnabled(idle);
    // These buttons stay disabled while the book dialog is open, so the book cannot be opened
    // twice and a retry cannot run alongside the reload that follows its closing.
    btn_addr->setEnabled(idle && !m_book);
    btn_retry->setEnabled(idle && !m_book);
    lb_wait->setText(m_loading_addresses ? QStringLiteral("正在读取收件信息，请稍候…") : QStringLiteral("正在读取服务商，请稍候…"));
    // The failure line, when it shows, says the rest.
    lb_wait->setVisible(!idle && lb_net->isHidden());
}

const Address* CloudWidget::current_address() const
{
    const int i = cbx_addr->currentIndex();
    // An empty combo (index -1) or an index beyond m_addresses gives null.
    return i >= 0 && i < m_addresses.size() ? &m_addresses[i] : nullptr;
}

Servicer* CloudWidget::current_servicer() const
{
    return m_servicers->at(cbx_servicer->currentIndex());
}

void CloudWidget::delayed_init()
{
    // keep_id 0 makes fill_addresses choose the default address.
    load_addresses(0);
}

void CloudWidget::load_addresses(qint64 keep_id)
{
    const quint64 generation = ++m_address_generation;
    m_loading_addresses = true;
    update_enabled();
    const AddressBookApi api(m_base_url.toStdString(), Status::instance()->get_token().toStdString());
    using Result = std::optional<std::vector<AddressRecord>>;
    runInBackground<Result>(
        this, [api] { return api.list(); },
        [this, generation, keep_id](Result result) {
            if (generation != m_address_generation) return;
            m_loading_addresses = false;
            // A failed fetch keeps the old m_addresses; the combo is refilled from them and
            // providers are loaded again for the same address.
            m_addresses_failed = !result;
            if (!result) qWarning("step 1: the address book could not be loaded");
            // A failed request keeps the book as it was shown.
            if (result) {
                m_addresses.clear();
                for (const AddressRecord& r : *result) m_addresses.append(Address::from_record(r));
            }
            fill_addresses(keep_id);
            reload_servicers();
        });
}

// The row is chosen in two passes. With keep_id 0, the last address marked default wins, or row 0
// when none is. With a keep_id, the row with that id wins, for example row 1 for ids 3, 7, 9 and
// keep_id 7; if the id is gone, row 0 is kept.
void CloudWidget::fill_addresses(qint64 keep_id)
{
    // m_fill stops on_cbx_addr_currentIndexChanged from reloading providers during the refill; the
    // caller reloads them once afterwards.
    m_fill.begin();
    cbx_addr->clear();
    int current = 0;
    for (int i = 0; i < m_addresses.size(); ++i) {
        plaintext::addItem(cbx_addr, plaintext::oneLine(m_addresses[i].summary));
        if (keep_id == 0 && m_addresses[i].is_default) current = i;
    }
    for (int i = 0; keep_id != 0 && i < m_addresses.size(); ++i)
        if (m_addresses[i].id == keep_id) current = i;
    if (!m_addresses.isEmpty()) cbx_addr->setCurrentIndex(current);
    cbx_addr->setToolTip(plaintext::toolTip(cbx_addr->currentText()));
    m_fill.end();
}

void CloudWidget::reload_servicers()
{
    const Address* address = current_address();
    if (!address) {
        // This case alone should not show the network failure line, though an address failure
        // still can.
        m_servicers_failed = false;  // nothing was asked
        update_enabled();
        apply_servicer();
        return;
    }
    Status* status = Status::instance();
    // set passes the token, user id and address that the request uses, and load calls back with
    // its result.
    m_servicers->set(status->get_token(), status->get_user_id(), *address);
    m_servicers->load(m_base_url, [this](bool ok) {
        m_servicers_failed = !ok;
        if (!ok) qWarning("step 1: the providers could not be loaded");
        m_fill.begin();
        cbx_servicer->clear();
        // The refill runs under m_fill, so its index change does not call apply_servicer;
        // apply_servicer then runs once below.
        for (const QString& name : m_servicers->names()) plaintext::addItem(cbx_servicer, plaintext::oneLine(name));
        m_fill.end();
        update_enabled();
        apply_servicer();
    });
    // The controls are updated now to reflect the provider load just started.
    update_enabled();
}

void CloudWidget::apply_servicer()
{
    Servicer* servicer = current_servicer();
    m_file_list->update_servicer(servicer);
    emit servicer_changed(servicer);
    update_network_state();
}

bool CloudWidget::network_failed() const
{
    const Servicer* servicer = current_servicer();
    // Any one of these counts as a failure: the address load, the provider load, or the chosen
    // provider's config_unreachable flag.
    return m_addresses_failed || m_servicers_failed || (servicer && servicer->config_unreachable);
}

void CloudWidget::set_retry_delays(int base_ms, int max_ms)
{
    // A new backoff object replaces the old one, and its delays apply from the next failure on.
    m_backoff = ReconnectBackoff(base_ms, max_ms);
}

void CloudWidget::update_network_state()
{
    // Nothing changes while a load runs; the last callback of the chain calls this again.
    if (is_loading()) return;
    const bool failed = network_failed();
    // This is read before setVisible so that recovery is logged only when the line actually
    // disappears.
    const bool was_failed = !lb_net->isHidden();
    lb_net->setVisible(failed);
    btn_retry->setVisible(failed);
    if (!failed) {
        if (was_failed) qInfo("step 1: the address book and the providers are loaded again");
        m_backoff.reset();
        m_retry_timer->stop();
        m_countdown->stop();
        return;
    }
    // A timer already running is left alone, so repeated updates during one failure neither push
    // the retry back nor step the backoff twice.
    if (!m_retry_timer->isActive()) {
        const int delay = m_backoff.next_delay();
        qWarning("step 1: loading again in %d ms", delay);
        m_retry_timer->start(delay);
        m_countdown->start();
    }
    show_retry_countdown();
}

void CloudWidget::show_retry_countdown()
{
    // The remaining time is rounded up to whole seconds: 1500 ms gives 2, 1 ms gives 1, and 0 or
    // negative gives 0.
    const int seconds = (std::max(m_retry_timer->remainingTime(), 0) + 999) / 1000;
    lb_net->setText(QString::fromUtf8(kNetFailed) + QStringLiteral("%1秒后自动重试。").arg(seconds));
}

void CloudWidget::retry()
{
    // Both timers are stopped first, so a manual click also cancels the scheduled retry.
    m_retry_timer->stop();
    m_countdown->stop();
    // A load on its way, or the address book's closing, loads again anyway.
    if (is_loading() || m_book) return;
    lb_net->setText(QString::fromUtf8(kNetFailed) + QStringLiteral("正在重试…"));
    // Reloading addresses keeps the current id, and that chain reloads providers too; otherwise
    // only providers are fetched again.
    if (m_addresses_failed) {
        const Address* current = current_address();
        return load_addresses(current ? current->id : 0);
    }
    reload_servicers();
}

void CloudWidget::on_btn_retry_clicked()
{
    retry();
}

void CloudWidget::on_cbx_addr_currentIndexChanged(int)
{
    if (m_fill.active()) return;
    // A change made by the user refreshes the tooltip and fetches providers for the new address.
    cbx_addr->setToolTip(plaintext::toolTip(cbx_addr->currentText()));
    reload_servicers();
}

void CloudWidget::on_cbx_servicer_currentIndexChanged(int)
{
    if (m_fill.active()) return;
    apply_servicer();
}

void CloudWidget::on_btn_addr_clicked()
{
    if (m_book) return;
    m_book = new AddrListWidget(m_base_url, Status::instance()->get_token(), this);
    m_book->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_book, &QDialog::finished, this, [this] {
        const Address* previous = current_address();
        // No pick keeps the address that was chosen before, found again by id.
        const qint64 keep = m_book->selected_id != 0 ? m_book->selected_id : (previous ? previous->id : 0);
        // m_book is cleared before load_addresses, so update_enabled there enables the manage and
        // retry buttons again.
        m_book = nullptr;
        load_addresses(keep);
    });
    update_enabled();
    m_book->open();
}

// Returns the reason the next step is refused, or empty to allow it. icon and title change only
// for the price case. Checks run in order: network, then the file list, whose 0 allows the step at
// once and whose 1 and 2 give their messages. Any other value falls through to the address check,
// then the provider check, then the price message.
QString CloudWidget::next_refusal(QMessageBox::Icon& icon, QString& title)
{
    // Documents are priced only with a provider: without one, or without the lists, the prices
    // are not the provider's fault.
    if (network_failed()) return QString::fromUtf8(kNetFailed) + QStringLiteral("\n请检查网络后点击“重 试”。");
    switch (m_file_list->is_param_ok()) {
        case 0:
            return {};
        case 1:
            return QStringLiteral("请添加文件。\n谢谢！");
        case 2:
            return QStringLiteral("部分文件转码未完成，请稍等。\n谢谢！");
        default:
            break;
    }
    if (!current_address()) return QStringLiteral("请先添加收件信息。\n谢谢！");
    if (!current_servicer()) return QStringLiteral("当前收件地址暂无服务商，请更换收件信息。\n谢谢！");
    icon = QMessageBox::Warning;
    title = QStringLiteral("错误");
    return QStringLiteral("部分文件因服务商未设置价格，无法正确计算价格，请联系服务商解决。\n谢谢！");
}

void CloudWidget::on_btn_next_clicked()
{
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title = QStringLiteral("提示");
    // An empty text means nothing refuses the step, so go_next is emitted.
    const QString text = next_refusal(icon, title);
    if (text.isEmpty()) {
        emit go_next();
        return;
    }
    // The box is opened without waiting, using the icon and title that next_refusal left.
    plaintext::openBox(icon, title, text, this);
}
