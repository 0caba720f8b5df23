#include "CloudWidget2.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTimer>

#include "CloudSuccess.h"
#include "CloudWidget.h"
#include "Config.h"
#include "LogHandler.h"
#include "MHttpClient.h"
#include "Money.h"
#include "PayWidget.h"
#include "PlainText.h"
#include "QvrUIFile.h"
#include "QvrUIFileList.h"
#include "Servicer.h"
#include "Status.h"

namespace {

const char* const kComboStyle =
    "QComboBox { background-color: white; }QComboBox QAbstractItemView:item{font-family: "
    "PingFangSC-Regular;font-size:12px;min-height:30px;min-width:20px;}";
const char* const kBlueButtonStyle =
    "QPushButton{ background-color: rgb(0, 168, 255); border:1px solid gray; color:white; }QPushButton:hover{ "
    "background-color: rgb(6, 130, 204);}QPushButton:disabled{ background-color: rgb(160, 200, 230); }";
const char* const kGroupStyle = "QGroupBox{border:1px solid rgb(130,135,144)};";
const char* const kAmountStyle = "color:rgb(13, 127, 238);";
// A locked choice must look locked (the normal style is already grey), and the one made must still show.
const char* const kLockedStyle = "QPushButton:disabled{ color: rgb(190, 190, 190); border:1px dashed rgb(213,213,213); }";
const char* const kLockedChoiceStyle = "QPushButton:disabled{ color: rgb(120, 120, 120); border:1px solid rgb(140,140,230); }";

const char* const kNoAccount = "没有可用的支付账户，请稍后重试。";
const char* const kNoAddress = "请在上一步选择收件信息。";
const char* const kNoProvider = "请在上一步选择服务商。";
const char* const kNoDocuments = "请添加文件。\n谢谢！";
const char* const kNotConverted = "部分文件转码未完成，请稍等。\n谢谢！";
const char* const kNoPrice = "部分文件因服务商未设置价格，无法正确计算价格，请联系服务商解决。\n谢谢！";
const char* const kAccountsFailed = "无法读取账户余额，请稍后重试。";
const char* const kAccountsUnreachable = "网络连接失败，无法读取支付账户，请检查网络后重试。";
const char* const kLowBalance = "余额不足，请重新选择支付账户。";
const char* const kOrderFailed = "brevantoa订单生成失败.";
const char* const kAccountsShown = "已读取支付账户，请确认支付账户后再次点击“提 交”。";
const char* const kPaidRetry = "\n您已支付成功，再次点击“提 交”即可重新生成订单，不会重复扣款。";
const char* const kOrderTimeout = "提交订单超时，订单可能已经生成。";
const char* const kCheckPhone = "\n请前往移动端查看订单，请勿重复下单。";
const char* const kUnsureRetry = "\n移动端没有此订单时，可再次点击“提 交”重新提交。";
const char* const kTradeNo = "\n支付交易号：%1";
const char* const kResend =
    "上次提交没有收到回复，订单可能已经生成。\n请先前往移动端查看订单：已有此订单时请勿重新提交，"
    "否则会生成两份订单。\n确定重新提交吗？";
const char* const kPayUnsure = "无法确认支付结果，您可能已经支付成功。%1\n请勿重复支付。请点击“提 交”再次确认支付结果。";
const char* const kLeaveUnsure = "提交订单没有收到回复，订单可能已经生成。\n请前往移动端查看订单。";
const char* const kLeavePayUnsure = "支付结果尚未确认，您可能已经支付成功。%1\n现在离开，下次登录时会再次确认此笔支付。";
const char* const kSubmitting = "正在提交订单，请稍候…";
const char* const kCheckingPayment = "正在确认支付结果…";
const char* const kPreviousUnknown = "无法确认上一笔支付的结果，您可能已经支付成功。%1\n请勿重复支付，请稍后再次点击“提 交”。";
const char* const kResumedUnsure = "上次退出前提交的订单没有收到回复，订单可能已经生成。";
const char* const kResumedPaid = "有一笔支付已成功，但订单尚未生成。%1";
const char* const kResumedPayUnsure = "上次退出前有一笔支付尚未确认。";
const char* const kMakePaidOrder = "\n现在用这笔支付生成订单吗？不会重复扣款。";
const char* const kLeavePaid =
    "您已支付成功，但订单尚未生成。%1\n请点击“提 交”重新生成订单；现在离开，下次登录时可用此笔支付生成订单。";

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString fen(qint64 amount)
{
    return QString::fromStdString(money::formatFen(amount));
}

template <class W>
W* named(W* widget, const char* name, QWidget* parent, const QRect& geometry)
{
    widget->setParent(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const char* caption, const QRect& geometry)
{
    return named(new QLabel(text(caption)), name, parent, geometry);
}

QPushButton* iconButton(QWidget* parent, const char* name, const char* caption, const char* icon, int iconSize,
                        const QRect& geometry)
{
    auto* b = named(new QPushButton(text(caption)), name, parent, geometry);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setIconSize(QSize(iconSize, iconSize));
    return b;
}

// Step 1 of the window: its document list, provider and address.
class Step1Source : public OrderSource {
public:
    explicit Step1Source(CloudWidget* step1) : m_step1(step1) {}
    QList<QvrUIFile*> documents() const override
    {
        return m_step1 ? m_step1->m_file_list->get_uifiles() : QList<QvrUIFile*>();
    }
    // The provider the documents are priced with.
    Servicer* servicer() const override { return m_step1 ? m_step1->m_file_list->m_servicer : nullptr; }
    const Address* address() const override { return m_step1 ? m_step1->current_address() : nullptr; }
    int documents_state() const override { return m_step1 ? m_step1->m_file_list->is_param_ok() : 1; }

private:
    QPointer<CloudWidget> m_step1;
};

}  // namespace

CloudWidget2::CloudWidget2(CloudWidget* step1, QWidget* parent)
    : CloudWidget2(*Config::instance(), source_of(step1), parent)
{
}

std::unique_ptr<OrderSource> CloudWidget2::source_of(CloudWidget* step1)
{
    return std::make_unique<Step1Source>(step1);
}

CloudWidget2::CloudWidget2(const Config& config, std::unique_ptr<OrderSource> source, QWidget* parent)
    : QWidget(parent),
      m_config(config),
      m_base_url(config.get_url()),
      m_source(std::move(source)),
      m_style_normal(QStringLiteral("QPushButton{ background-color: rgb(255, 255, 255); border:1px solid "
                                    "rgb(213,213,213); color:gray; }QPushButton:hover{ background-color: rgb(240, "
                                    "240, 240);}")),
      m_style_selected(QStringLiteral("QPushButton{ background-color: rgb(255, 255, 255); border:1px solid blue; "
                                      "}QPushButton:hover{ background-color: rgb(240, 240, 240);}")),
      m_order_timeout_ms(HttpClient::kTimeoutMs)
{
    build_form();
    QMetaObject::connectSlotsByName(this);
    set_delivery(DeliverToDoor);
    set_pay_type(PayBalance);
    update_enabled();
    // After the window is on the screen.
    QTimer::singleShot(50, this, &CloudWidget2::delayed_init);
}

CloudWidget2::~CloudWidget2() = default;

PayWidget* CloudWidget2::pay_window() const
{
    return m_pay_window;
}

CloudSuccess* CloudWidget2::success_window() const
{
    return m_success_window;
}

void CloudWidget2::build_form()
{
    setObjectName(QStringLiteral("CloudWidget2"));
    resize(908, 390);
    auto* group = named(new QGroupBox, "groupBox", this, {10, 0, 581, 295});
    auto* group2 = named(new QGroupBox, "groupBox_2", this, {596, 0, 300, 295});
    for (QGroupBox* g : {group, group2}) g->setStyleSheet(text(kGroupStyle));

    label(this, "label", "付款信息：", {21, 28, 72, 16})->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbx_pay = named(new QComboBox, "cbx_pay", this, {100, 21, 281, 31});
    cbx_pay->setItemDelegate(new QStyledItemDelegate(cbx_pay));
    cbx_pay->setStyleSheet(text(kComboStyle));
    label(this, "label_2", "配送方式：", {21, 70, 72, 16});
    btn_mail = iconButton(this, "btn_mail", " 送货上门", ":/img/service_mail.png", 25, {90, 65, 111, 31});
    btn_self = iconButton(this, "btn_self", " 到店自取", ":/img/service_self.png", 25, {250, 65, 111, 31});
    label(this, "label_3", "费用：", {21, 132, 60, 16});
    // No total is known before the documents are priced: a made-up figure would read as a price.
    label_amout = label(this, "label_amout", "0.00", {92, 105, 151, 61});
    label_amout->setFont(QFont(QStringLiteral("新宋体"), 28));
    label_amout->setStyleSheet(text(kAmountStyle));
    label_unit = label(this, "label_unit", "zu", {233, 135, 41, 16});
    label_unit->setToolTip(QStringLiteral("<html><head/><body><p>1 zu = 1 元</p></body></html>"));
    label_unit->setStyleSheet(text(kAmountStyle));
    btn_detail = named(new QPushButton(QStringLiteral("详情")), "btn_detail", this, {320, 129, 80, 31});
    QFont link(QStringLiteral("新宋体"), 12);
    link.setUnderline(true);
    btn_detail->setFont(link);
    btn_detail->setStyleSheet(QStringLiteral("border:none; color:rgb(13, 127, 238);"));
    label(this, "label_6", "备注：", {21, 180, 61, 16});
    ted_mark = named(new QTextEdit, "ted_mark", this, {100, 180, 461, 106});
    ted_mark->setAcceptRichText(false);
    ted_mark->setStyleSheet(
        QStringLiteral("QTextEdit{ background-color: rgb(250, 250, 250); border:1px solid rgb(235,235,235);}"));

    label(this, "label_7", "支付方式：", {620, 30, 101, 16});
    btn_amout = iconButton(this, "btn_amout", " 余额支付", ":/img/balance_icon.ico", 32, {670, 64, 161, 41});
    btn_wxp = iconButton(this, "btn_wxp", " 微信支付", ":/img/wechatpay_icon.ico", 32, {670, 118, 161, 41});
    btn_alip = iconButton(this, "btn_alip", " 支付宝  ", ":/img/alipay_icon.ico", 32, {670, 170, 161, 41});

    btn_prev = named(new QPushButton(QStringLiteral("上一步")), "btn_prev", this, {580, 302, 81, 51});
    btn_prev->setStyleSheet(choice_style(false));
    btn_commit = named(new QPushButton(QStringLiteral("提 交")), "btn_commit", this, {670, 302, 211, 51});
    btn_commit->setFont(QFont(QStringLiteral("黑体"), 20));
    btn_commit->setStyleSheet(text(kBlueButtonStyle));
    label_wait = label(this, "label_wait", "", {600, 262, 292, 24});
    label_wait->setAlignment(Qt::AlignCenter);
    label_wait->setStyleSheet(QStringLiteral("color:gray;"));
    label_wait->hide();
    // The group boxes lie behind the rest.
    group->lower();
    group2->lower();
}

void CloudWidget2::delayed_init()
{
    load_companies([this](AccountsRead) { fill_accounts(m_kept_company); });
}

void CloudWidget2::load_companies(std::function<void(AccountsRead)> done)
{
    Status* status = Status::instance();
    const MHttpClient::Params params{{QStringLiteral("token"), status->get_token()},
                                     {QStringLiteral("user_id"), status->get_user_id()}};
    MHttpClient::get(this, m_base_url + QStringLiteral("/c2/company/cloudCompanyList"), params, {},
                     [this, done = std::move(done)](const HttpReply& reply) {
                         const std::optional<QVector<PayAccount>> accounts = PayAccount::read_list(reply);
                         // A failed read keeps the accounts that were shown.
                         if (accounts) m_accounts = *accounts;
                         done(accounts ? AccountsRead::Read
                                       : reply.ok ? AccountsRead::Refused : AccountsRead::Unreachable);
                     });
}

void CloudWidget2::fill_accounts(int keep_company_id)
{
    const QSignalBlocker block(cbx_pay);
    cbx_pay->clear();
    int current = 0;
    for (int i = 0; i < m_accounts.size(); ++i) {
        plaintext::addItem(cbx_pay, plaintext::oneLine(m_accounts[i].label()));
        if (m_accounts[i].company_id == keep_company_id) current = i;
    }
    if (!m_accounts.isEmpty()) cbx_pay->setCurrentIndex(current);
    on_cbx_pay_currentIndexChanged(cbx_pay->currentIndex());
}

const PayAccount* CloudWidget2::account_of(int company_id) const
{
    for (const PayAccount& a : m_accounts)
        if (a.company_id == company_id) return &a;
    return nullptr;
}

const PayAccount* CloudWidget2::current_account() const
{
    const int i = cbx_pay->currentIndex();
    return i >= 0 && i < m_accounts.size() ? &m_accounts[i] : nullptr;
}

void CloudWidget2::on_cbx_pay_currentIndexChanged(int)
{
    const PayAccount* account = current_account();
    if (!account) return;
    // A company pays from its balance only.
    const bool company = account->company_id != 0;
    btn_wxp->setVisible(!company);
    btn_alip->setVisible(!company);
    if (company) set_pay_type(PayBalance);
}

QString CloudWidget2::choice_style(bool selected) const
{
    return selected ? m_style_selected + text(kLockedChoiceStyle) : m_style_normal + text(kLockedStyle);
}

void CloudWidget2::set_pay_type(int type)
{
    m_pay_type = type;
    btn_amout->setStyleSheet(choice_style(type == PayBalance));
    btn_wxp->setStyleSheet(choice_style(type == PayWechat));
    btn_alip->setStyleSheet(choice_style(type == PayAlipay));
}

void CloudWidget2::set_delivery(int delivery)
{
    m_delivery = delivery;
    btn_mail->setStyleSheet(choice_style(delivery == DeliverToDoor));
    btn_self->setStyleSheet(choice_style(delivery == SelfPickUp));
    refresh_price();
}

void CloudWidget2::on_btn_amout_clicked()
{
    set_pay_type(PayBalance);
}

void CloudWidget2::on_btn_wxp_clicked()
{
    set_pay_type(PayWechat);
}

void CloudWidget2::on_btn_alip_clicked()
{
    set_pay_type(PayAlipay);
}

void CloudWidget2::on_btn_mail_clicked()
{
    set_delivery(DeliverToDoor);
}

void CloudWidget2::on_btn_self_clicked()
{
    set_delivery(SelfPickUp);
}

void CloudWidget2::on_btn_prev_clicked()
{
    if (locked()) return;
    emit go_prev();
}

void CloudWidget2::on_btn_detail_clicked()
{
    plaintext::openBox(QMessageBox::Information, QStringLiteral("费用详情"), m_detail, this);
}

void CloudWidget2::refresh_price()
{
    // The paid order keeps the price it was paid with.
    if (locked()) return;
    const Servicer* provider = m_source->servicer();
    if (!provider) return;
    money::Fen total = 0;
    QString detail;
    for (const QvrUIFile* row : m_source->documents()) {
        total = money::add(total, row->m_price_error ? money::Fen() : money::Fen(row->m_total_price));
        detail += row->m_display_name + QStringLiteral(" :\n");
        detail += QStringLiteral("    ") + row->m_print_detail + QStringLiteral("\n");
        if (row->m_binding_fee != 0) detail += QStringLiteral("    ") + row->m_binding_detail + QStringLiteral("\n");
    }
    if (m_delivery == DeliverToDoor && provider->fixed_freight != 0) {
        total = money::add(total, money::Fen(provider->fixed_freight));
        detail += QStringLiteral("配送费：\t") + fen(provider->fixed_freight) + QStringLiteral("zu");
    }
    // A total that could not be computed is never shown as a figure, nor charged.
    m_total = total.value_or(-1);
    m_detail = detail;
    label_amout->setText(total ? fen(*total) : QStringLiteral("--"));
    label_amout->setToolTip(plaintext::toolTip(m_detail));
    btn_detail->setToolTip(plaintext::toolTip(m_detail));
}

QString CloudWidget2::commit_blocker() const
{
    if (!current_account()) return text(kNoAccount);
    if (!m_source->address()) return text(kNoAddress);
    if (!m_source->servicer()) return text(kNoProvider);
    switch (m_source->documents_state()) {
    case 0: break;
    case 1: return text(kNoDocuments);
    case 2: return text(kNotConverted);
    default: return text(kNoPrice);
    }
    if (m_total <= 0) return text(kNoPrice);
    return {};
}

void CloudWidget2::on_btn_commit_clicked()
{
    if (m_stage != Stage::Idle) return;
    if (m_unsure) {
        ask_to_resend();
        return;
    }
    if (m_pay_unsure) {
        pay_by_qr();  // the same payment again: it may be paid already
        return;
    }
    if (m_paid) {
        // Paid already: only the order is still to be made, with what was paid for.
        create_order();
        return;
    }
    if (m_trade_unpaid) {
        // The user may have paid the last code after its window closed.
        ask_previous_trade();
        return;
    }
    if (m_accounts.isEmpty()) {
        // The first read may have failed: read again, and let the user choose from what it shows.
        m_stage = Stage::LoadingAccounts;
        update_enabled();
        load_companies(in_step([this](AccountsRead read) {
            m_stage = Stage::Idle;
            fill_accounts(0);
            const bool none = m_accounts.isEmpty();
            stop_commit(text(!none ? kAccountsShown : read == AccountsRead::Unreachable ? kAccountsUnreachable : kNoAccount));
            if (!none) cbx_pay->setFocus();
        }));
        return;
    }
    refresh_price();
    const QString blocker = commit_blocker();
    if (!blocker.isEmpty()) {
        stop_commit(blocker);
        return;
    }
    const PayAccount& account = *current_account();
    m_committed = OrderJournal::Order();
    m_committed.body = OrderRequest::body(account, *m_source->servicer(), *m_source->address(), ted_mark->toPlainText(),
                                          m_source->documents());
    m_committed.pay_type = m_pay_type;
    m_committed.company_id = account.company_id;
    m_committed.total = m_total;
    m_committed.detail = m_detail;
    m_committed.account = account.label();
    if (m_pay_type == PayBalance)
        check_balance();
    else
        pay_by_qr();
}

void CloudWidget2::ask_to_resend()
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"), text(kResend),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->button(QMessageBox::Yes)->setText(QStringLiteral("重新提交"));
    box->button(QMessageBox::No)->setText(QStringLiteral("取消"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->clickedButton() != box->button(QMessageBox::Yes) || m_stage != Stage::Idle || !m_unsure) return;
        qWarning("the user sends again an order whose first request got no answer");
        if (m_paid)
            create_order();
        else
            check_balance();
    });
    box->open();
}

void CloudWidget2::check_balance()
{
    m_stage = Stage::LoadingAccounts;
    update_enabled();
    // The order's own account: the box may show another one (or none) after a reopen.
    const int company_id = m_committed.company_id;
    // The balance shown may be old: another order or a top-up may have changed it.
    load_companies(in_step([this, company_id](AccountsRead read) {
        m_stage = Stage::Idle;
        fill_accounts(company_id);
        const PayAccount* account = account_of(company_id);
        if (read != AccountsRead::Read || !account) {
            stop_commit(text(read == AccountsRead::Read      ? kNoAccount
                             : read == AccountsRead::Refused ? kAccountsFailed
                                                             : kAccountsUnreachable));
            return;
        }
        if (account->amount < m_total) {
            stop_commit(text(kLowBalance));
            return;
        }
        create_order();
    }));
}

std::function<void(CloudWidget2::AccountsRead)> CloudWidget2::in_step(std::function<void(AccountsRead)> next)
{
    return [this, generation = m_generation, next = std::move(next)](AccountsRead read) {
        if (generation != m_generation) {
            qInfo("an account read of a dropped commit step answered; nothing follows it");
            return;
        }
        if (m_step_held) {
            qInfo("the accounts were read while the user is asked whether to leave; the commit waits");
            m_parked = [next, read] { next(read); };
            return;
        }
        next(read);
    };
}

void CloudWidget2::hold_pending_step()
{
    if (m_stage == Stage::LoadingAccounts) m_step_held = true;
}

void CloudWidget2::release_pending_step()
{
    m_step_held = false;
    const std::function<void()> parked = std::move(m_parked);
    m_parked = nullptr;
    if (parked) parked();
}

bool CloudWidget2::drop_pending_step()
{
    m_step_held = false;
    m_parked = nullptr;
    if (m_stage == Stage::LoadingAccounts || m_stage == Stage::CheckingPayment) {
        ++m_generation;
        m_stage = Stage::Idle;
        show_wait(QString());
        update_enabled();
        qWarning("a commit step that moved no money was dropped: the user is leaving; no order follows it");
    }
    return m_stage == Stage::Idle || m_stage == Stage::Done;
}

void CloudWidget2::pay_by_qr()
{
    // A payment shown again is in the journal already; a new one goes in before it is opened.
    const bool again = m_pay_unsure;
    if (!again) {
        m_payment = PayWidget::Payment();
        if (!journal(MoneyJournal::State::InFlight)) return;
    }
    m_stage = Stage::Paying;
    update_enabled();
    const QString token = Status::instance()->get_token();
    const int pay_type = m_committed.pay_type;
    const int company_id = m_committed.company_id;
    const qint64 amount = m_committed.total;
    m_pay_window = again ? new PayWidget(m_config, token, pay_type, company_id, amount, m_payment, nullptr)
                         : new PayWidget(m_config, token, pay_type, company_id, amount, nullptr);
    if (!again)
        m_pay_window->set_before_show([this](const PayWidget::Payment& payment) {
            m_payment = payment;
            return journal(MoneyJournal::State::QrShown);
        });
    m_pay_window->setAttribute(Qt::WA_DeleteOnClose);
    // Modal to the whole program (open() would make it modal to a parent it does not have).
    m_pay_window->setWindowModality(Qt::ApplicationModal);
    PayWidget* window = m_pay_window;
    connect(window, &QDialog::finished, this, [this, window](int result) { paid_or_not(result, window->payment()); });
    m_pay_window->show();
}

void CloudWidget2::paid_or_not(int result, const PayWidget::Payment& payment)
{
    m_stage = Stage::Idle;
    m_payment = payment;
    m_pay_unsure = result == PayWidget::PaymentUnknown;
    if (m_pay_unsure) {
        log_open_entry("QR payment without an answer whether it was paid");
        stop_commit(text(kPayUnsure).arg(trade_line()), true);
        exit_if_settled();
        return;
    }
    if (result != QDialog::Accepted) {
        // Its last poll said unpaid, but the user may still pay it on the phone: its entry stays,
        // and it is asked about again before any new payment. No code shown: nothing to keep.
        m_trade_unpaid = !payment.out_trade_no.isEmpty();
        if (!m_trade_unpaid) settle();
        stop_commit(QString());  // not paid: the user stays here, nothing to say
        exit_if_settled();
        return;
    }
    qInfo("QR payment %s was made", qUtf8Printable(payment.out_trade_no));
    m_paid = true;
    journal(MoneyJournal::State::PaidNoOrder);
    if (m_ending) {
        exit_if_settled();  // nothing new goes out while the program ends
        return;
    }
    create_order();
}

void CloudWidget2::create_order()
{
    if (!journal(MoneyJournal::State::InFlight)) return;
    m_stage = Stage::Ordering;
    update_enabled();
    show_wait(text(kSubmitting));
    OrderRequest::send(this, m_base_url, Status::instance()->get_token(), m_committed.body,
                       [this](OrderRequest::Result result) { order_answered(result); }, m_order_timeout_ms);
}

void CloudWidget2::order_answered(OrderRequest::Result result)
{
    m_stage = Stage::Idle;
    if (!m_ending) show_wait(QString());
    switch (result) {
    case OrderRequest::Result::Created:
        settle();
        break;
    case OrderRequest::Result::Failed:
        // Refused: a balance order charged nothing; a paid one is still to be made.
        if (m_paid)
            journal(MoneyJournal::State::PaidNoOrder);
        else
            settle();
        break;
    case OrderRequest::Result::Unknown:
        journal(MoneyJournal::State::Unknown);
        break;
    }
    show_answer(result);
    exit_if_settled();
}

void CloudWidget2::ask_previous_trade()
{
    m_stage = Stage::CheckingPayment;
    update_enabled();
    show_wait(text(kCheckingPayment));
    PayWidget::ask_paid(this, m_base_url, Status::instance()->get_token(), m_payment.out_trade_no,
                        [this, generation = m_generation](PayWidget::Poll answer) {
                            if (generation != m_generation) return;  // the user left meanwhile
                            previous_trade_answered(answer);
                        });
}

void CloudWidget2::previous_trade_answered(PayWidget::Poll answer)
{
    m_stage = Stage::Idle;
    show_wait(QString());
    if (answer == PayWidget::Poll::NoAnswer) {
        stop_commit(text(kPreviousUnknown).arg(trade_line()), true);
        return;
    }
    m_trade_unpaid = false;
    if (answer == PayWidget::Poll::Unpaid) {
        // The user may still pay it: it stays watched beside the new code.
        qInfo("QR payment %s is still unpaid; a new code is opened and it stays watched", qUtf8Printable(m_payment.out_trade_no));
        leave_trade();
        if (!m_ending) on_btn_commit_clicked();
        return;
    }
    // Paid after its window closed: it pays the order it was opened for, and no new code shows.
    qInfo("QR payment %s was paid after its window closed", qUtf8Printable(m_payment.out_trade_no));
    m_paid = true;
    show_committed();
    journal(MoneyJournal::State::PaidNoOrder);
    if (m_ending) {
        exit_if_settled();
        return;
    }
    create_order();
}

void CloudWidget2::show_answer(OrderRequest::Result result)
{
    switch (result) {
    case OrderRequest::Result::Created:
        show_success();
        return;
    case OrderRequest::Result::Failed:
        stop_commit(text(kOrderFailed) + order_note(), true);
        return;
    case OrderRequest::Result::Unknown:
        // It may have been made (and charged): never sent again without asking.
        m_unsure = true;
        log_open_entry("the order request got no answer; the order may exist");
        stop_commit(text(kOrderTimeout) + order_note(), true);
        return;
    }
}

QString CloudWidget2::trade_line() const
{
    return m_payment.out_trade_no.isEmpty() ? QString() : text(kTradeNo).arg(m_payment.out_trade_no);
}

QString CloudWidget2::order_note() const
{
    if (m_unsure) return text(kCheckPhone) + (m_paid ? trade_line() : QString()) + text(kUnsureRetry);
    if (m_paid) return text(kPaidRetry) + trade_line();
    return {};
}

QString CloudWidget2::leave_warning() const
{
    if (m_unsure) return text(kLeaveUnsure) + (m_paid ? trade_line() : QString());
    if (m_pay_unsure) return text(kLeavePayUnsure).arg(trade_line());
    if (m_paid) return text(kLeavePaid).arg(trade_line());
    return {};
}

void CloudWidget2::show_success()
{
    m_stage = Stage::Done;
    m_paid = false;
    m_unsure = false;
    update_enabled();
    qInfo("the order was made");
    if (m_ending) return;
    emit go_hide();
    m_success_window = new CloudSuccess(m_config, this);
    m_success_window->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_success_window, &QDialog::finished, this, [this] { emit go_success(); });
    m_success_window->open();
}

void CloudWidget2::stop_commit(const QString& message, bool warning)
{
    update_enabled();
    emit commit_stopped(message);
    if (message.isEmpty() || m_ending) return;
    plaintext::openBox(warning ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("提示"), message, this);
}

void CloudWidget2::update_enabled()
{
    const bool idle = m_stage == Stage::Idle;
    const bool free = !locked();
    label_wait->setVisible(!label_wait->text().isEmpty());
    btn_commit->setEnabled(idle);
    for (QWidget* w : std::initializer_list<QWidget*>{btn_prev, cbx_pay, btn_amout, btn_wxp, btn_alip, btn_mail,
                                                       btn_self})
        w->setEnabled(free);
    ted_mark->setReadOnly(!free);
}

void CloudWidget2::finish_for_exit(std::function<void()> done)
{
    m_ending = true;
    m_exit_done = std::move(done);
    drop_pending_step();
    // A pay window asks once more whether it was paid and ends with that answer.
    if (m_stage == Stage::Paying && m_pay_window) m_pay_window->reject();
    exit_if_settled();
}

void CloudWidget2::exit_if_settled()
{
    if (!m_ending || !m_exit_done || m_stage == Stage::Ordering || m_stage == Stage::Paying) return;
    const std::function<void()> done = std::move(m_exit_done);
    m_exit_done = nullptr;
    done();
}

void CloudWidget2::show_wait(const QString& wait)
{
    label_wait->setText(wait);
    label_wait->setVisible(!wait.isEmpty());
}

OrderJournal::Order CloudWidget2::snapshot() const
{
    OrderJournal::Order order = m_committed;
    order.payment = m_payment;
    order.paid = m_paid;
    return order;
}

bool CloudWidget2::journal(MoneyJournal::State state)
{
    const MoneyJournal::Written written = m_journal.write(state, snapshot(), Status::instance()->get_user_id());
    if (written) return true;
    qCCritical(moneyLog, "the money journal could not be written (%s, %s, trade %s); nothing more is sent",
               MoneyJournal::stateName(state), MoneyJournal::faultName(written.fault),
               qUtf8Printable(m_payment.out_trade_no));
    // A pay window says so itself when its code cannot be written down.
    if (state != MoneyJournal::State::InFlight) return false;
    stop_commit(m_paid ? OrderJournal::paid_unrecorded_text(written.fault, m_payment.out_trade_no)
                       : QString::fromStdString(MoneyJournal::faultWords(written.fault)),
                true);
    return false;
}

void CloudWidget2::leave_trade()
{
    if (const std::optional<MoneyJournal::Entry> entry = m_journal.entry()) emit trade_left(*entry);
    m_journal.release();
    m_payment = PayWidget::Payment();
}

void CloudWidget2::settle()
{
    if (!m_journal.settle()) qWarning("a settled order could not be taken out of the money journal");
}

void CloudWidget2::log_open_entry(const char* when)
{
    if (const std::optional<MoneyJournal::Entry> entry = m_journal.entry())
        qCCritical(moneyLog, "%s: %s", when, MoneyJournal::describe(*entry).c_str());
}

void CloudWidget2::show_committed()
{
    m_total = m_committed.total;
    m_detail = m_committed.detail;
    label_amout->setText(m_total >= 0 ? fen(m_total) : QStringLiteral("--"));
    label_amout->setToolTip(plaintext::toolTip(m_detail));
    btn_detail->setToolTip(plaintext::toolTip(m_detail));
}

void CloudWidget2::resume(const MoneyJournal::Entry& entry, std::function<void(bool)> done)
{
    const std::optional<OrderJournal::Order> order = OrderJournal::order_of(entry);
    if (!order || m_stage != Stage::Idle || locked()) {
        done(false);
        return;
    }
    const MoneyJournal::State state = entry.state;
    const bool payment = state == MoneyJournal::State::QrShown ||
                         (state == MoneyJournal::State::InFlight && order->pay_type != PayBalance && !order->paid);
    m_journal.adopt(entry);
    m_committed = *order;
    m_payment = order->payment;
    // A code left on screen is paid only once the service says so, whatever the entry holds.
    m_paid = order->paid && !payment;
    m_kept_company = order->company_id;
    fill_accounts(m_kept_company);
    set_pay_type(order->pay_type);
    show_committed();
    qWarning("resuming an order the program left in doubt: %s", MoneyJournal::describe(entry).c_str());
    if (!payment) {
        resume_as(state);
        done(true);
        return;
    }
    if (m_payment.out_trade_no.isEmpty()) {
        // The payment was being opened and no code showed: nothing can have been paid.
        qInfo("a QR payment that never showed its code is dropped");
        settle();
        done(false);
        return;
    }
    // The code was on screen when the program ended: the service says once whether it was paid.
    m_stage = Stage::CheckingPayment;
    PayWidget::ask_paid(this, m_base_url, Status::instance()->get_token(), m_payment.out_trade_no,
                        [this, done = std::move(done)](PayWidget::Poll answer) {
                            m_stage = Stage::Idle;
                            if (answer == PayWidget::Poll::Unpaid) {
                                qInfo("QR payment %s left on screen is not paid yet; it stays watched",
                                      qUtf8Printable(m_payment.out_trade_no));
                                leave_trade();
                                m_committed = OrderJournal::Order();
                                update_enabled();
                                done(false);
                                return;
                            }
                            m_paid = answer == PayWidget::Poll::Paid;
                            m_pay_unsure = !m_paid;
                            if (m_paid) journal(MoneyJournal::State::PaidNoOrder);
                            resume_as(m_paid ? MoneyJournal::State::PaidNoOrder : MoneyJournal::State::QrShown);
                            done(true);
                        });
}

void CloudWidget2::resume_as(MoneyJournal::State state)
{
    switch (state) {
    case MoneyJournal::State::PaidNoOrder:
    case MoneyJournal::State::PaidNotConfirmed:
        m_paid = true;
        update_enabled();
        offer_paid_order(text(kResumedPaid).arg(trade_line()));
        return;
    case MoneyJournal::State::QrShown:
        m_pay_unsure = true;
        update_enabled();
        stop_commit(text(kResumedPayUnsure) + text(kPayUnsure).arg(trade_line()), true);
        return;
    default:
        // Sent, and no answer came: it may exist; "提 交" asks before sending it again.
        m_unsure = true;
        update_enabled();
        stop_commit(text(kResumedUnsure) + order_note(), true);
        return;
    }
}

void CloudWidget2::offer_paid_order(const QString& lead)
{
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("提示"), lead + text(kMakePaidOrder),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setTextFormat(Qt::PlainText);
    box->button(QMessageBox::Yes)->setText(QStringLiteral("生成订单"));
    box->button(QMessageBox::No)->setText(QStringLiteral("稍后"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->clickedButton() != box->button(QMessageBox::Yes) || m_stage != Stage::Idle || !m_paid || m_ending)
            return;
        create_order();
    });
    box->open();
}
