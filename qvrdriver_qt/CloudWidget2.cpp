#include "CloudWidget2.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "CloudSuccess.h"
#include "Config.h"
#include "LogHandler.h"
#include "Money.h"
#include "OrderMatter.h"
#include "OrderPrice.h"
#include "OrderQuestions.h"
#include "OrderWords.h"
#include "PayWidget.h"
#include "PlainText.h"
#include "QvrUIFile.h"
#include "Servicer.h"
#include "Status.h"
#include "Step1Source.h"
#include "TradeWatch.h"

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
      m_tick(new QTimer(this)),
      m_order_timeout_ms(HttpClient::kTimeoutMs)
{
    m_tick->setInterval(TradeWatch::kIntervalMs);
    connect(m_tick, &QTimer::timeout, this, &CloudWidget2::tick);
    setupUi(this);
    m_account_box = std::make_unique<PayAccountBox>(cbx_pay);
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
    return m_pay.window();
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
    PayAccount::load(this, m_base_url, [this, done = std::move(done)](std::optional<QVector<PayAccount>> accounts,
                                                                       bool reached) {
        // A failed read keeps the accounts that were shown.
        if (accounts) m_account_box->set(*accounts);
        done(accounts ? AccountsRead::Read : reached ? AccountsRead::Refused : AccountsRead::Unreachable);
    });
}

void CloudWidget2::fill_accounts(int keep_company_id)
{
    // A kept order's own account shows as the order named it when it is not listed.
    const QString missing = m_committed.body.isEmpty()       ? QString()
                            : m_committed.account.isEmpty() ? QStringLiteral("单位账户 %1").arg(keep_company_id)
                                                            : m_committed.account;
    m_account_box->fill(keep_company_id, missing);
    on_cbx_pay_currentIndexChanged(cbx_pay->currentIndex());
}

void CloudWidget2::on_cbx_pay_currentIndexChanged(int)
{
    const PayAccount* account = m_account_box->current();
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
    if (!m_account_box->current()) return text(kNoAccount);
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
    if (stage() != Stage::Idle) return;
    m_pending.rearm();
    if (resubmit()) return;
    if (accounts().isEmpty()) {
        // The first read may have failed: read again, and let the user choose from what it shows.
        m_step = Stage::LoadingAccounts;
        update_enabled();
        load_companies(in_step([this](AccountsRead read) {
            m_step = Stage::Idle;
            fill_accounts(0);
            const bool none = accounts().isEmpty();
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
    const PayAccount& account = *m_account_box->current();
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
        submit();
}

bool CloudWidget2::resubmit()
{
    if (!m_matter) return false;
    const std::vector<MoneyMatter::Choice> offers = m_matter->offers();
    const auto offered = [&](MoneyMatter::Choice c) { return std::find(offers.begin(), offers.end(), c) != offers.end(); };
    if (m_matter->charge() == MoneyMatter::Charge::NoAnswer) {
        ask_to_resend();
        return true;
    }
    // Paid already: only the order is still to be made, with what was paid for.
    if (offered(MoneyMatter::Choice::UsePayment)) {
        run(m_matter->choose(MoneyMatter::Choice::UsePayment));
        return true;
    }
    // A payment not known: its code is asked about first, the same order again.
    if (!locked()) return false;
    submit();
    return true;
}

void CloudWidget2::submit()
{
    if (!m_matter) {
        m_matter.emplace(MoneyMatter::Kind::Order, MoneyJournal::newId(), MoneyJournal::kQvrdriver, user().toStdString());
        m_code_url.clear();
    }
    Json::Value payload = OrderJournal::payload_of(m_committed);
    payload["pay_code_url"] = m_code_url.toStdString();
    m_matter->setPayload(payload);
    // The codes of this order shown before are asked about first: a paid one makes the order. The
    // matter opens no new code beside one whose payment is not known: the page says why.
    m_asked = [this] {
        const MoneyMatter::Charge c = m_matter ? m_matter->charge() : MoneyMatter::Charge::InFlight;
        if (!m_pay.window() && (c == MoneyMatter::Charge::None || c == MoneyMatter::Charge::Refused) &&
            OrderMatter::any_open(matter(), MoneyMatter::Heard::NoAnswer))
            stop_commit(text(kPreviousUnknown).arg(trade_line()), true);
    };
    run(m_matter->submit(m_committed.pay_type, m_committed.total));
}

void CloudWidget2::ask_to_resend()
{
    // An order in doubt is never sent again: the request names no payment, so a second one may make
    // (and charge) a second order even after a QR payment.
    const bool paid = !OrderMatter::paid_trade(matter()).isEmpty();
    OrderQuestions::ask_resend(this, text(paid ? kInDoubtPaid : kInDoubt), [this](OrderQuestions::Resend answer) {
        if (stage() != Stage::Idle || !order_unsure() || m_ending) return;
        if (answer == OrderQuestions::Resend::Cancel) return;
        set_aside(answer == OrderQuestions::Resend::Exists);
    });
}

void CloudWidget2::set_aside(bool exists)
{
    const QString trade = OrderMatter::paid_trade(matter());
    const qint64 total = m_committed.total;
    qCCritical(moneyLog, "the user %s (%s): %s",
               exists ? "says the order in doubt exists" : "checks later whether the order in doubt exists",
               qUtf8Printable(amount_and_trade(total, trade)), m_matter->describe().c_str());
    // The page says it in its own words; a parked order is told again at the next start.
    m_quiet = true;
    run(m_matter->choose(exists ? MoneyMatter::Choice::OrderExists : MoneyMatter::Choice::CheckLater));
    m_quiet = false;
    // Made by the user's word, a code still open is watched; set aside, the whole entry waits for
    // the next start, which tells it.
    if (exists)
        hand_over();
    else
        hand_back();
    m_committed = OrderJournal::Order();
    update_enabled();
    refresh_price();
    stop_commit(exists ? order_exists(total, trade) : order_parked(total, trade));
}

void CloudWidget2::check_balance()
{
    m_step = Stage::LoadingAccounts;
    update_enabled();
    // The order's own account: the box may show another one (or none) after a reopen.
    const int company_id = m_committed.company_id;
    // The balance shown may be old: another order or a top-up may have changed it.
    load_companies(in_step([this, company_id](AccountsRead read) {
        m_step = Stage::Idle;
        fill_accounts(company_id);
        const PayAccount* account = m_account_box->of(company_id);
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
        submit();
    }));
}

std::function<void(CloudWidget2::AccountsRead)> CloudWidget2::in_step(std::function<void(AccountsRead)> next)
{
    return m_pending.guard(std::move(next));
}

CloudWidget2::Stage CloudWidget2::stage() const
{
    if (m_step != Stage::Idle) return m_step;
    if (m_pay.window()) return Stage::Paying;
    if (!m_matter) return Stage::Idle;
    if (m_matter->charge() == MoneyMatter::Charge::InFlight) return m_order_sent ? Stage::Ordering : Stage::Recording;
    if (m_matter->waiting()) return m_writes > 0 ? Stage::Recording : Stage::CheckingPayment;
    return Stage::Idle;
}

void CloudWidget2::hold_pending_step()
{
    if (m_step == Stage::LoadingAccounts || stage() == Stage::CheckingPayment) m_pending.hold();
}

void CloudWidget2::release_pending_step()
{
    m_pending.release();
}

bool CloudWidget2::drop_pending_step()
{
    // Reading the accounts, or asking about the codes before a new one: nothing of it moves money.
    const bool leaving = m_step == Stage::LoadingAccounts || stage() == Stage::CheckingPayment;
    m_pending.drop(leaving || m_ending);
    if (leaving) {
        m_step = Stage::Idle;
        show_wait(QString());
        update_enabled();
        qWarning("a commit step that moved no money was dropped: the user is leaving; no order follows it");
    }
    const Stage now = stage();
    return now == Stage::Idle || now == Stage::Done || (now == Stage::CheckingPayment && leaving);
}

void CloudWidget2::run(MoneyMatter::Actions actions)
{
    if (!m_matter) return;
    for (const MoneyMatter::Action& a : actions) carry_out(a);
    // The pay window's own last poll answers the ask its closing made.
    if (m_answer && m_matter) {
        const auto [trade, outcome] = *m_answer;
        m_answer.reset();
        return run(m_matter->pollAnswer(trade, outcome));
    }
    if (m_matter && m_matter->settled() && !m_pay.window() && m_writes == 0) m_matter.reset();
    update_enabled();
    switch (stage()) {
    case Stage::Recording: show_wait(text(kRecording)); break;
    case Stage::Ordering: if (!m_ending) show_wait(text(kSubmitting)); break;
    case Stage::CheckingPayment: show_wait(text(kCheckingPayment)); break;
    default: show_wait(QString());
    }
    if (m_matter && m_matter->watched().empty()) m_tick->stop();
    else if (m_matter && !m_tick->isActive()) m_tick->start();
    if (m_asked && stage() == Stage::Idle && !OrderMatter::asking(matter())) {
        const std::function<void()> asked = std::move(m_asked);
        m_asked = nullptr;
        asked();
    }
    if (m_offer_paid && stage() == Stage::Idle && !OrderMatter::asking(matter()) && paid_not_ordered() && !order_unsure()) {
        m_offer_paid = false;
        offer_paid_order(text(kResumedPaid).arg(trade_line()));
    }
    exit_if_settled();
}

void CloudWidget2::carry_out(const MoneyMatter::Action& a)
{
    using Do = MoneyMatter::Action::Do;
    // An action before this one may have settled the matter (a move the user left).
    if (!m_matter && a.what != Do::Log) return;
    switch (a.what) {
    case Do::WriteEntry: return write_entry(a.entry);
    case Do::RemoveEntry: return m_journal.remove(a.entry.id);
    case Do::AskTrade: return ask_trade(a.trade);
    case Do::AskCode:
        m_asked = nullptr;  // the submit went on
        if (OrderMatter::any_open(matter(), MoneyMatter::Heard::NoAnswer)) {
            // A code whose payment is not known may be paid: no new one beside it.
            run(m_matter->codeRefused("a code's payment is not known"));
            return stop_commit(text(kPreviousUnknown).arg(trade_line()), true);
        }
        return m_pending.move([this, type = a.payType] { open_pay_window(type); },
                              [this] { run(m_matter->codeRefused("the user left the order")); });
    case Do::ShowCode: return m_pay.entry_written(true);
    case Do::SendPaying:
        m_asked = nullptr;
        return m_pending.move(
            [this] { send_order(); },
            [this] { run(m_matter->payingAnswer(PayingAnswer::Outcome::Refused, {}, "not sent: the user left")); });
    case Do::Tell:
        if (!m_quiet && !m_ending)
            plaintext::openBox(QMessageBox::Warning, QStringLiteral("提示"), QString::fromStdString(a.words), this);
        return run(m_matter->told(a.tellId));  // taken as closed once shown
    case Do::Log: qCInfo(moneyLog, "%s", a.words.c_str()); return;
    default: return;  // the page draws its own words and buttons; its pay window closes itself
    }
}

void CloudWidget2::write_entry(const MoneyJournal::Entry& entry)
{
    ++m_writes;
    m_journal.put(entry, [this, id = entry.id](MoneyJournal::Written w) { written(id, w); });
}

void CloudWidget2::written(const std::string& id, const MoneyJournal::Written& w)
{
    --m_writes;
    if (!m_matter || m_matter->id() != id) return;
    if (w) return run(m_matter->journalWritten());
    const QString trade = OrderMatter::paid_trade(matter());
    const bool moved = m_matter->waiting();
    qCCritical(moneyLog, "the money journal could not be written (%s); nothing more is sent: %s",
               MoneyJournal::faultName(w.fault), m_matter->describe().c_str());
    run(m_matter->journalRefused(w.fault));
    // A code waiting for it never shows: nothing can be paid there.
    m_pay.entry_written(false);
    if (moved)
        stop_commit(!trade.isEmpty() ? OrderJournal::paid_unrecorded_text(w.fault, trade)
                                     : QString::fromStdString(MoneyJournal::faultWords(w.fault)),
                    true);
}

void CloudWidget2::ask_trade(const std::string& trade)
{
    if (m_pay_end && m_pay_end->first == trade) {
        m_answer = m_pay_end;
        m_pay_end.reset();
        return;
    }
    PayWidget::ask_paid(this, m_base_url, Status::instance()->get_token(), QString::fromStdString(trade),
                        [this, id = m_matter->id(), trade](PayWidget::Poll answer) {
                            if (m_matter && m_matter->id() == id) run(m_matter->pollAnswer(trade, PayWidget::outcome(answer)));
                        });
}

void CloudWidget2::open_pay_window(int pay_type)
{
    const qint64 amount = m_committed.total;
    m_pay.open(
        m_config, pay_type, m_committed.company_id, amount,
        [this, pay_type, amount](const PayWidget::Payment& payment) {
            if (!m_matter) return m_pay.entry_written(false);
            m_code_url = payment.pay_code_url;
            Json::Value payload = m_matter->payload();
            payload["pay_code_url"] = m_code_url.toStdString();
            m_matter->setPayload(payload);
            // It shows once the journal holds it: the matter says when (ShowCode).
            run(m_matter->codeShown(payment.out_trade_no.toStdString(), amount, pay_type,
                                    QDateTime::currentSecsSinceEpoch()));
            if (m_pay.awaiting_entry() && !m_matter->waiting()) m_pay.entry_written(false);
        },
        [this](int result, const QString& trade) { pay_window_ended(result, trade); });
}

void CloudWidget2::pay_window_ended(int result, const QString& trade)
{
    if (!m_matter) return exit_if_settled();
    if (trade.isEmpty() || !m_matter->trade(trade.toStdString())) {
        // No code showed (or it could not be written down): nothing can have been paid there.
        run(m_matter->codeRefused("no pay code"));
        if (stage() == Stage::Idle) stop_commit(QString());
        return;
    }
    const std::string number = trade.toStdString();
    if (result == QDialog::Accepted) {
        qCInfo(moneyLog, "QR payment %s was made", number.c_str());
        return run(m_matter->pollAnswer(number, PayingAnswer::Outcome::Done));
    }
    const bool unknown = result == PayWidget::PaymentUnknown;
    m_pay_end = {number, unknown ? PayingAnswer::Outcome::Unknown : PayingAnswer::Outcome::Refused};
    run(m_matter->payWindowClosed());
    m_pay_end.reset();
    if (unknown) {
        log_open_entry("QR payment without an answer whether it was paid");
        stop_commit(text(kPayUnsure).arg(trade_line()), true);
    } else if (stage() == Stage::Idle) {
        // Its last poll said unpaid, but the user may still pay it on the phone: it stays in the
        // journal and is asked about again before any new payment.
        stop_commit(QString());
    }
}

void CloudWidget2::send_order()
{
    m_order_sent = true;
    OrderRequest::send(this, m_base_url, Status::instance()->get_token(), m_committed.body,
                       [this](OrderRequest::Result result) { order_answered(result); }, m_order_timeout_ms);
}

void CloudWidget2::order_answered(OrderRequest::Result result)
{
    m_order_sent = false;
    if (!m_ending) show_wait(QString());
    if (!m_matter) return;
    const PayingAnswer::Outcome outcome = result == OrderRequest::Result::Created ? PayingAnswer::Outcome::Done
                                          : result == OrderRequest::Result::Failed ? PayingAnswer::Outcome::Refused
                                                                                   : PayingAnswer::Outcome::Unknown;
    const QString trade = OrderMatter::paid_trade(matter());
    run(m_matter->payingAnswer(outcome));
    if (result == OrderRequest::Result::Created) {
        // A code still open goes on being asked about by the watch: paid, it is a payment to claim.
        hand_over();
        // The balance shown is the one from before the order.
        m_kept_company = m_committed.company_id;
        if (!m_ending) show_accounts();
    }
    show_answer(result, trade);
}

void CloudWidget2::show_answer(OrderRequest::Result result, const QString& trade)
{
    switch (result) {
    case OrderRequest::Result::Created:
        show_success();
        return;
    case OrderRequest::Result::Failed:
        stop_commit(text(kOrderFailed) + order_note(false, !trade.isEmpty(), trade), true);
        return;
    case OrderRequest::Result::Unknown:
        // It may have been made (and charged): never sent again without asking.
        log_open_entry("the order request got no answer; the order may exist");
        stop_commit(text(kOrderTimeout) + order_note(true, !trade.isEmpty(), trade), true);
        return;
    }
}

bool CloudWidget2::payment_unsure() const
{
    return !m_pay.window() && !paid_not_ordered() && OrderMatter::any_open(matter(), MoneyMatter::Heard::NoAnswer);
}

bool CloudWidget2::locked() const
{
    return paid_not_ordered() || order_unsure() || payment_unsure() || stage() != Stage::Idle;
}

QString CloudWidget2::trade_line() const
{
    return orderwords::trade_line(trade());
}

QString CloudWidget2::leave_warning() const
{
    return orderwords::leave_warning(order_unsure(), payment_unsure(), paid_not_ordered(), trade());
}

void CloudWidget2::set_watch_interval(int ms)
{
    m_tick->setInterval(ms);
}

void CloudWidget2::tick()
{
    // A code whose window closed unpaid may be paid on the phone while the user stays here.
    if (!m_matter || stage() != Stage::Idle || m_ending) return;
    m_offer_paid = true;
    run(m_matter->tick(QDateTime::currentSecsSinceEpoch()));
}

void CloudWidget2::hand_over()
{
    if (!m_matter) return;
    if (!m_matter->watched().empty()) {
        qCInfo(moneyLog, "the page hands its order's open codes to the watch: %s", m_matter->describe().c_str());
        emit trade_left(m_matter->toEntry());
    }
    m_matter.reset();
    m_tick->stop();
}

void CloudWidget2::leave()
{
    // Money at stake stays in the journal for the next start; open codes are watched meanwhile.
    if (!locked()) hand_over();
}

void CloudWidget2::hand_back()
{
    m_matter.reset();
    m_tick->stop();
}

void CloudWidget2::show_success()
{
    m_step = Stage::Done;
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
    const bool idle = stage() == Stage::Idle;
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
    m_pay.close();
    exit_if_settled();
}

void CloudWidget2::exit_if_settled()
{
    if (!m_ending || !m_exit_done) return;
    const Stage now = stage();
    if (now == Stage::Ordering || now == Stage::Paying || now == Stage::Recording || m_writes > 0) return;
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

QString CloudWidget2::user() const
{
    return Status::instance()->get_user_id();
}

void CloudWidget2::log_open_entry(const char* when)
{
    if (m_matter && m_matter->atStake()) qCCritical(moneyLog, "%s: %s", when, m_matter->describe().c_str());
}

void CloudWidget2::resume(const MoneyJournal::Entry& entry, std::function<void(bool)> done)
{
    m_reopen.resume(entry, std::move(done));
}

void CloudWidget2::offer_paid_order(const QString& lead)
{
    OrderQuestions::offer_order(this, lead + text(kMakePaidOrder), [this](bool make) {
        if (!make || stage() != Stage::Idle || !paid_not_ordered() || order_unsure() || m_ending) return;
        m_pending.rearm();
        run(m_matter->choose(MoneyMatter::Choice::UsePayment));
    });
}
