#include "CloudWidget2.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "CloudSuccess.h"
#include "Config.h"
#include "LogHandler.h"
#include "MHttpClient.h"
#include "Money.h"
#include "OrderPrice.h"
#include "OrderQuestions.h"
#include "OrderWords.h"
#include "PayWidget.h"
#include "PlainText.h"
#include "QvrUIFile.h"
#include "Servicer.h"
#include "Status.h"
#include "Step1Source.h"

using namespace orderwords;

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
    setupUi(this);
    btn_prev->setStyleSheet(choice_style(false));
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

void CloudWidget2::delayed_init()
{
    show_accounts();
}

void CloudWidget2::show_accounts()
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
    if (!m_committed.body.isEmpty() && !account_of(keep_company_id)) {
        // The order's own account is not in the list: it shows as the order named it, never as another.
        plaintext::addItem(cbx_pay, plaintext::oneLine(m_committed.account.isEmpty()
                                                           ? QStringLiteral("单位账户 %1").arg(keep_company_id)
                                                           : m_committed.account));
        current = cbx_pay->count() - 1;
    }
    if (cbx_pay->count() > 0) cbx_pay->setCurrentIndex(current);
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
    return Ui_CloudWidget2::choice_style(selected ? m_style_selected : m_style_normal, selected);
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
    const OrderPrice price = OrderPrice::of(m_source->documents(), *provider, m_delivery == DeliverToDoor);
    // A total that could not be computed is never shown as a figure, nor charged.
    show_total(price.total.value_or(-1), price.detail);
}

void CloudWidget2::show_total(qint64 total, const QString& detail)
{
    m_total = total;
    m_detail = detail;
    label_amout->setText(total >= 0 ? fen(total) : QStringLiteral("--"));
    label_amout->setToolTip(plaintext::toolTip(detail));
    btn_detail->setToolTip(plaintext::toolTip(detail));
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
    // An order in doubt is never sent again: the request names no payment, so a second one may make
    // (and charge) a second order even after a QR payment.
    OrderQuestions::ask_resend(this, text(m_paid ? kInDoubtPaid : kInDoubt), [this](OrderQuestions::Resend answer) {
        if (m_stage != Stage::Idle || !m_unsure || m_ending) return;
        if (answer == OrderQuestions::Resend::Cancel) return;
        set_aside(answer == OrderQuestions::Resend::Exists);
    });
}

void CloudWidget2::set_aside(bool exists)
{
    const QString trade = m_paid ? m_payment.out_trade_no : QString();
    const std::string what = amount_and_trade(m_committed.total, trade).toStdString();
    if (exists) {
        qCCritical(moneyLog, "the user says the order in doubt exists (%s, entry %s); it leaves the journal",
                   what.c_str(), m_journal.id().c_str());
        settle();
    } else {
        // Told again at the next start, with its figures, until the user has seen it there.
        qCCritical(moneyLog, "the user checks later whether the order in doubt exists (%s, entry %s)", what.c_str(),
                   m_journal.id().c_str());
        journal(MoneyJournal::State::Notice);
        m_journal.release();
    }
    const qint64 total = m_committed.total;
    m_unsure = m_paid = m_pay_unsure = m_trade_unpaid = false;
    m_committed = OrderJournal::Order();
    m_payment = PayWidget::Payment();
    m_left.clear();
    update_enabled();
    refresh_price();
    stop_commit(exists ? order_exists(total, trade) : order_parked(total, trade));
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
    return m_pending.guard(std::move(next));
}

void CloudWidget2::hold_pending_step()
{
    if (m_stage == Stage::LoadingAccounts) m_pending.hold();
}

void CloudWidget2::release_pending_step()
{
    m_pending.release();
}

bool CloudWidget2::drop_pending_step()
{
    m_pending.drop();
    if (m_stage == Stage::LoadingAccounts || m_stage == Stage::CheckingPayment) {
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
    if (m_pay_unsure) {
        open_pay_window(true);
        return;
    }
    m_payment = PayWidget::Payment();
    journal(MoneyJournal::State::InFlight, [this] { open_pay_window(false); });
}

void CloudWidget2::open_pay_window(bool again)
{
    m_stage = Stage::Paying;
    update_enabled();
    const QString token = Status::instance()->get_token();
    const int pay_type = m_committed.pay_type;
    const int company_id = m_committed.company_id;
    const qint64 amount = m_committed.total;
    m_pay_window = again ? new PayWidget(m_config, token, pay_type, company_id, amount, m_payment, nullptr)
                         : new PayWidget(m_config, token, pay_type, company_id, amount, nullptr);
    if (!again)
        m_pay_window->set_before_show([this](const PayWidget::Payment& payment, PayWidget::Written written) {
            m_payment = payment;
            // The window says itself when its code could not be written down.
            m_journal.write(MoneyJournal::State::QrShown, snapshot(), user(),
                            [this, written](MoneyJournal::Written w) {
                                recorded(MoneyJournal::State::QrShown, w, nullptr);
                                written(w);
                            });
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
    qCInfo(moneyLog, "QR payment %s was made", qUtf8Printable(payment.out_trade_no));
    m_paid = true;
    mark_replaced(payment.out_trade_no.toStdString());
    journal(MoneyJournal::State::PaidNoOrder);
    if (m_ending) {
        exit_if_settled();  // nothing new goes out while the program ends
        return;
    }
    create_order();
}

void CloudWidget2::create_order()
{
    journal(MoneyJournal::State::InFlight, [this] {
        m_stage = Stage::Ordering;
        update_enabled();
        show_wait(text(kSubmitting));
        OrderRequest::send(this, m_base_url, Status::instance()->get_token(), m_committed.body,
                           [this](OrderRequest::Result result) { order_answered(result); }, m_order_timeout_ms);
    });
}

void CloudWidget2::order_answered(OrderRequest::Result result)
{
    m_stage = Stage::Idle;
    if (!m_ending) show_wait(QString());
    switch (result) {
    case OrderRequest::Result::Created:
        mark_replaced("balance");  // a QR payment made the trades handed over replaced already
        settle();
        // The balance shown is the one from before the order.
        m_kept_company = m_committed.company_id;
        if (!m_ending) show_accounts();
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
                        m_pending.guard<PayWidget::Poll>([this](PayWidget::Poll answer) { previous_trade_answered(answer); }));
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
        qCInfo(moneyLog, "QR payment %s is still unpaid; a new code is opened and it stays watched",
               qUtf8Printable(m_payment.out_trade_no));
        leave_trade();
        if (!m_ending) on_btn_commit_clicked();
        return;
    }
    // Paid after its window closed: it pays the order it was opened for, and no new code shows.
    qCInfo(moneyLog, "QR payment %s was paid after its window closed", qUtf8Printable(m_payment.out_trade_no));
    m_paid = true;
    mark_replaced(m_payment.out_trade_no.toStdString());
    show_total(m_committed.total, m_committed.detail);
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
        stop_commit(text(kOrderFailed) + order_note(m_unsure, m_paid, m_payment.out_trade_no), true);
        return;
    case OrderRequest::Result::Unknown:
        // It may have been made (and charged): never sent again without asking.
        m_unsure = true;
        log_open_entry("the order request got no answer; the order may exist");
        stop_commit(text(kOrderTimeout) + order_note(m_unsure, m_paid, m_payment.out_trade_no), true);
        return;
    }
}

QString CloudWidget2::trade_line() const
{
    return orderwords::trade_line(m_payment.out_trade_no);
}

QString CloudWidget2::leave_warning() const
{
    return orderwords::leave_warning(m_unsure, m_pay_unsure, m_paid, m_payment.out_trade_no);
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
    if (!m_ending || !m_exit_done) return;
    if (m_stage == Stage::Ordering || m_stage == Stage::Paying || m_stage == Stage::Recording) return;
    const std::function<void()> done = std::move(m_exit_done);
    m_exit_done = nullptr;
    // The journal takes its changes in order: once this runs, every one asked before is in it.
    OrderJournal::run<bool>(this, [] { return true; }, [done](bool) { done(); });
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

QString CloudWidget2::user() const
{
    return Status::instance()->get_user_id();
}

void CloudWidget2::journal(MoneyJournal::State state, std::function<void()> next)
{
    if (next) {
        m_stage = Stage::Recording;
        update_enabled();
        show_wait(text(kRecording));
    }
    m_journal.write(state, snapshot(), user(), [this, state, next = std::move(next)](MoneyJournal::Written written) {
        recorded(state, written, next);
    });
}

void CloudWidget2::recorded(MoneyJournal::State state, const MoneyJournal::Written& written,
                            const std::function<void()>& next)
{
    if (next) {
        m_stage = Stage::Idle;
        show_wait(QString());
        update_enabled();
    }
    if (!written) {
        qCCritical(moneyLog, "the money journal could not be written (%s, %s, trade %s); nothing more is sent",
                   MoneyJournal::stateName(state), MoneyJournal::faultName(written.fault),
                   qUtf8Printable(m_payment.out_trade_no));
        if (next)
            stop_commit(m_paid ? OrderJournal::paid_unrecorded_text(written.fault, m_payment.out_trade_no)
                               : QString::fromStdString(MoneyJournal::faultWords(written.fault)),
                        true);
        exit_if_settled();
        return;
    }
    if (!next) return;
    if (m_ending) {
        // Nothing moved: the entry goes back to what it stood for before this step.
        if (m_paid)
            journal(MoneyJournal::State::PaidNoOrder);
        else
            settle();
        exit_if_settled();
        return;
    }
    next();
}

void CloudWidget2::leave_trade(bool replaceable)
{
    if (const std::optional<MoneyJournal::Entry> entry = m_journal.entry()) {
        if (replaceable) m_left.push_back(entry->id);
        emit trade_left(*entry);
    }
    m_journal.release();
    m_payment = PayWidget::Payment();
}

void CloudWidget2::mark_replaced(const std::string& used)
{
    if (m_left.empty()) return;
    OrderJournal::mark_claims(m_left, used);
    m_left.clear();
}

void CloudWidget2::settle()
{
    m_journal.settle();
}

void CloudWidget2::log_open_entry(const char* when)
{
    if (const std::optional<MoneyJournal::Entry> entry = m_journal.entry())
        qCCritical(moneyLog, "%s: %s", when, MoneyJournal::describe(*entry).c_str());
}

void CloudWidget2::resume(const MoneyJournal::Entry& entry, std::function<void(bool)> done)
{
    m_reopen.resume(entry, std::move(done));
}

void CloudWidget2::offer_paid_order(const QString& lead)
{
    OrderQuestions::offer_order(this, lead + text(kMakePaidOrder), [this](bool make) {
        if (make && m_stage == Stage::Idle && m_paid && !m_ending) create_order();
    });
}
