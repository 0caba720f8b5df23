#include "CloudWidget2.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "CloudSuccess.h"
#include "Config.h"
#include "LogHandler.h"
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
    // The order money may have moved for keeps the price it had.
    if (locked()) return;
    const Servicer* provider = m_source->servicer();
    if (!provider) return;
    if (m_source->documents().isEmpty()) {
        // Nothing to order: no freight alone shown as a price.
        show_total(0, QString());
        update_enabled();
        return;
    }
    const OrderPrice price = OrderPrice::of(m_source->documents(), *provider, m_delivery == DeliverToDoor);
    // A total that could not be computed is never shown as a figure, nor charged.
    show_total(price.total.value_or(-1), price.detail);
    update_enabled();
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

bool CloudWidget2::offered(MoneyMatter::Choice choice) const
{
    if (!m_matter) return choice == MoneyMatter::Choice::Pay;
    const std::vector<MoneyMatter::Choice> offers = m_matter->offers();
    return std::find(offers.begin(), offers.end(), choice) != offers.end();
}

void CloudWidget2::on_btn_commit_clicked()
{
    // "提 交" is the matter's Pay: a new payment, or a code of this order asked about again.
    if (stage() != Stage::Idle || !offered(MoneyMatter::Choice::Pay)) return;
    m_pending.rearm();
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
    m_committed.provider = m_source->servicer()->name;
    if (m_pay_type == PayBalance)
        check_balance();
    else
        submit();
}

void CloudWidget2::choose(MoneyMatter::Choice choice)
{
    using Choice = MoneyMatter::Choice;
    if (!m_matter || stage() != Stage::Idle || m_ending || !offered(choice)) return;
    m_pending.rearm();
    qCWarning(moneyLog, "the user chose %s: %s", MoneyMatter::name(choice), m_matter->describe().c_str());
    run(m_matter->choose(choice));
    if (choice != Choice::OrderExists && choice != Choice::CheckLater) return;
    // Made by the user's word, a code still open is watched and told when it is paid; set aside,
    // it is watched meanwhile and told again at the next start.
    if (m_matter) hand_over(choice == Choice::OrderExists ? m_matter->closeRequested() : MoneyMatter::Actions{});
    end_order();
}

void CloudWidget2::end_order()
{
    m_committed = OrderJournal::Order();
    m_code_url.clear();
    // The balance shown may be old now: the order may have been made and charged.
    if (!m_ending) show_accounts();
    refresh_price();
    draw();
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
    // A code opened for the order as it was pays no other: the matter says so, and keeps it watched.
    MoneyMatter::Actions actions = m_matter->orderChanged(OrderJournal::basis_of(m_committed), m_committed.total);
    // The codes of this order shown before are asked about first: a paid one makes the order; none
    // opens beside one whose payment is not known.
    MoneyMatter::Actions submitted = m_matter->submit(m_committed.pay_type, m_committed.total);
    actions.insert(actions.end(), std::make_move_iterator(submitted.begin()), std::make_move_iterator(submitted.end()));
    m_submitting = true;
    run(std::move(actions));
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
    if (m_matter && m_matter->watched().empty()) m_tick->stop();
    else if (m_matter && !m_tick->isActive()) m_tick->start();
    draw();
    // A submit that opened no code and sent nothing: the matter says why.
    if (m_submitting && stage() == Stage::Idle) {
        m_submitting = false;
        stop_commit(m_matter ? QString::fromStdString(m_matter->words()) : QString(), true);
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
        m_submitting = false;
        return m_pending.move([this, type = a.payType] { open_pay_window(type); },
                              [this] { run(m_matter->codeRefused("已离开此订单")); });
    case Do::ShowCode: return m_pay.entry_written(true);
    case Do::HideCode:
        // A window whose code was paid closes itself once it said so.
        if (m_pay.window() && !m_pay.window()->paid()) m_pay.close();
        return;
    case Do::SendPaying:
        m_submitting = false;
        return m_pending.move(
            [this] { send_order(); },
            [this] { run(m_matter->payingAnswer(PayingAnswer::Outcome::Refused, {}, "已离开此订单，订单没有提交")); });
    case Do::Tell: return tell(a);
    case Do::Log: qCInfo(moneyLog, "%s", a.words.c_str()); return;
    default: return;  // the page draws the words and the ways out once the actions are done
    }
}

void CloudWidget2::route(const std::string& id, const TradeWatch::Drive& drive)
{
    if (this->drive(id, drive)) return;
    if (!m_watch || !m_watch->drive(id, drive))
        qCWarning(moneyLog, "an event for matter %s came after it left this program; its entry has it", id.c_str());
}

bool CloudWidget2::drive(const std::string& id, const TradeWatch::Drive& drive)
{
    if (!holds(id)) return false;
    run(drive(*m_matter));
    return true;
}

void CloudWidget2::tell(const MoneyMatter::Action& a)
{
    // Not while the program ends: the entry keeps it, and the next start tells it again.
    if (m_ending) return;
    // Over the window, not the page: a new page (a login, the next order) may take its place
    // while the box shows.
    QMessageBox* box = plaintext::openBox(QMessageBox::Warning, QStringLiteral("提示"),
                                          OrderJournal::told_words(*m_matter, QString::fromStdString(a.words)), window());
    // Its entry leaves only once the user closed it: a kill before brings it back at the next start.
    connect(box, &QMessageBox::finished, answer_context(), [follow = follower(m_matter->id()), tell = a.tellId] {
        follow([tell](MoneyMatter& m) { return m.told(tell); });
    });
}

void CloudWidget2::write_entry(const MoneyJournal::Entry& entry)
{
    ++m_writes;
    const QPointer<CloudWidget2> page(this);
    const auto follow = follower(entry.id);
    m_journal.put(entry, [page, follow, id = entry.id](MoneyJournal::Written w) {
        if (page) return page->written(id, w);
        follow([w](MoneyMatter& m) { return w ? m.journalWritten() : m.journalRefused(w.fault); });
    }, answer_context());
}

std::function<void(const TradeWatch::Drive&)> CloudWidget2::follower(const std::string& id)
{
    // The answer follows the matter: the page may be gone by then (a new order page took its
    // place) while the watch holds the matter, which waits for it.
    return [page = QPointer<CloudWidget2>(this), watch = QPointer<TradeWatch>(m_watch), id](const TradeWatch::Drive& d) {
        if (page) return page->route(id, d);
        if (!watch || !watch->drive(id, d))
            qCWarning(moneyLog, "an answer for matter %s came after it left this program; its entry has it", id.c_str());
    };
}

QObject* CloudWidget2::answer_context()
{
    return m_watch ? static_cast<QObject*>(m_watch) : this;
}

void CloudWidget2::written(const std::string& id, const MoneyJournal::Written& w)
{
    --m_writes;
    if (!holds(id)) {
        route(id, [w](MoneyMatter& m) { return w ? m.journalWritten() : m.journalRefused(w.fault); });
        return;
    }
    if (w) return run(m_matter->journalWritten());
    const bool moved = m_matter->waiting();
    qCCritical(moneyLog, "the money journal could not be written (%s); nothing more is sent: %s",
               MoneyJournal::faultName(w.fault), m_matter->describe().c_str());
    m_submitting = false;  // said here, once
    MoneyMatter::Actions actions = m_matter->journalRefused(w.fault);
    // Its words before the matter may go (nothing was written, nothing is left).
    const QString words = QString::fromStdString(m_matter->words());
    run(std::move(actions));
    // A code waiting for it never shows: nothing can be paid there.
    m_pay.entry_written(false);
    if (moved) stop_commit(words, true);
}

void CloudWidget2::ask_trade(const std::string& trade)
{
    if (m_pay_end && m_pay_end->first == trade) {
        m_answer = m_pay_end;
        m_pay_end.reset();
        return;
    }
    PayWidget::ask_paid(answer_context(), m_base_url, Status::instance()->get_token(), QString::fromStdString(trade),
                        [follow = follower(m_matter->id()), trade](PayWidget::Poll answer) {
                            follow([&](MoneyMatter& m) { return m.pollAnswer(trade, PayWidget::outcome(answer)); });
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
                                    now()));
            if (m_pay.awaiting_entry() && m_matter && !m_matter->waiting()) m_pay.entry_written(false);
        },
        [this](int result, const QString& trade) { pay_window_ended(result, trade); });
}

void CloudWidget2::pay_window_ended(int result, const QString& trade)
{
    if (!m_matter) return exit_if_settled();
    if (trade.isEmpty() || !m_matter->trade(trade.toStdString())) {
        // No code showed (or it could not be written down): nothing can have been paid there. The
        // pay window said why.
        m_submitting = false;
        run(m_matter->codeRefused("支付窗口没有显示支付码"));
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
    if (stage() != Stage::Idle) return;
    if (unknown) log_open_entry("QR payment without an answer whether it was paid");
    // Unpaid, the user may still pay it on the phone: it stays watched and is asked about again
    // before any new payment. Not known: the matter says what is at stake.
    stop_commit(unknown && m_matter ? QString::fromStdString(m_matter->words()) : QString(), true);
}

void CloudWidget2::send_order()
{
    m_order_sent = true;
    OrderRequest::send(this, m_base_url, Status::instance()->get_token(), m_committed.body,
                       [this](const OrderRequest::Answer& answer) { order_answered(answer); }, m_order_timeout_ms);
}

void CloudWidget2::order_answered(const OrderRequest::Answer& answer)
{
    m_order_sent = false;
    if (!m_ending) show_wait(QString());
    if (!m_matter) return;
    const PayingAnswer::Outcome outcome = answer.result == OrderRequest::Result::Created ? PayingAnswer::Outcome::Done
                                          : answer.result == OrderRequest::Result::Failed ? PayingAnswer::Outcome::Refused
                                                                                          : PayingAnswer::Outcome::Unknown;
    run(m_matter->payingAnswer(outcome, answer.order, answer.msg));
    if (answer.result == OrderRequest::Result::Created) {
        // A code still open goes on being asked about by the watch: paid, it is a payment to claim.
        if (m_matter) hand_over(m_matter->closeRequested());
        // The balance shown is the one from before the order.
        m_kept_company = m_committed.company_id;
        if (!m_ending) show_accounts();
        return show_success();
    }
    if (answer.result == OrderRequest::Result::Unknown)
        log_open_entry("the order request got no answer; the order may exist");
    const QString words = m_matter ? QString::fromStdString(m_matter->words()) : QString();
    stop_commit(answer.result == OrderRequest::Result::Failed ? text(kOrderFailed) + QStringLiteral("\n") + words : words,
                true);
}

bool CloudWidget2::locked() const
{
    // Money may have moved for this order, or the matter offers no new payment: it stays as it is.
    return stage() != Stage::Idle || (m_matter && (m_matter->orderFixed() || !offered(MoneyMatter::Choice::Pay)));
}

void CloudWidget2::ask_to_leave(const QString& verb, std::function<void(bool)> leave)
{
    if (!m_matter) return leave(false);
    if (m_matter->waiting()) {
        // Its journal entry is being written: a moment, then the matter knows where it stands.
        plaintext::openBox(QMessageBox::Information, QStringLiteral("提示"), text(kRecording), this);
        return;
    }
    MoneyMatter::Actions acts = m_matter->closeRequested();
    if (!m_matter->asking()) {
        hand_over(acts);
        return leave(false);
    }
    run(std::move(acts));
    const QString question = QString::fromStdString(m_matter->words()) + QStringLiteral("\n确定%1吗？").arg(verb);
    OrderQuestions::ask(this, question, m_matter->offers(), [this, verb](MoneyMatter::Choice c) {
        return c == MoneyMatter::Choice::CloseAnyway ? QStringLiteral("仍然") + verb
                                                     : QString::fromStdString(m_matter->label(c));
    }, [this, leave = std::move(leave)](std::optional<MoneyMatter::Choice> c) {
        if (!m_matter || !m_matter->asking()) return;
        if (c != MoneyMatter::Choice::CloseAnyway) return run(m_matter->choose(MoneyMatter::Choice::Cancel));
        qCWarning(moneyLog, "the user leaves the order after being told: %s", m_matter->describe().c_str());
        run(m_matter->choose(MoneyMatter::Choice::CloseAnyway));
        hand_over();
        end_order();
        leave(true);
    });
}

void CloudWidget2::set_watch_interval(int ms)
{
    m_tick->setInterval(ms);
}

void CloudWidget2::tick()
{
    // A code whose window closed unpaid may be paid on the phone while the user stays here.
    if (!m_matter || stage() != Stage::Idle || m_ending) return;
    run(m_matter->tick(now()));
}

void CloudWidget2::hand_over(const MoneyMatter::Actions& actions)
{
    if (!m_matter) return;
    MoneyMatter matter = std::move(*m_matter);
    m_matter.reset();
    m_tick->stop();
    if (m_watch)
        m_watch->take(std::move(matter), actions);
    else
        qCWarning(moneyLog, "no watch takes %s; its entry waits for the next start", matter.describe().c_str());
    draw();
}

void CloudWidget2::leave()
{
    if (!m_matter || m_matter->waiting()) return hand_back();
    MoneyMatter::Actions acts = m_matter->closeRequested();
    // The user must still decide about it: it stays in the journal for the next start.
    if (m_matter->asking()) return hand_back();
    hand_over(acts);
}

void CloudWidget2::hand_back()
{
    m_matter.reset();
    m_tick->stop();
    draw();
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

void CloudWidget2::draw()
{
    using Choice = MoneyMatter::Choice;
    const QString words = m_matter ? QString::fromStdString(m_matter->words()) : QString();
    plaintext::setText(label_note, words);
    label_note->setToolTip(plaintext::toolTip(words));
    label_note->setVisible(!words.isEmpty());
    // Its ways out in its order; "提 交" is its Pay, closing the window its Close.
    std::vector<Choice> choices;
    for (Choice c : m_matter ? m_matter->offers() : std::vector<Choice>{})
        if (c != Choice::Pay && c != Choice::Close && c != Choice::CloseAnyway && c != Choice::Cancel)
            choices.push_back(c);
    QLayout* row = box_choices->layout();
    if (choices != m_shown_choices) {
        m_shown_choices = choices;
        // A button may be the one whose click brought this: it goes once the click is done.
        while (QLayoutItem* item = row->takeAt(0)) {
            item->widget()->hide();
            item->widget()->deleteLater();
            delete item;
        }
        for (Choice c : choices) {
            auto* b = new QPushButton(QString::fromStdString(m_matter->label(c)), box_choices);
            b->setObjectName(QStringLiteral("choice_%1").arg(QString::fromLatin1(MoneyMatter::name(c))));
            // Never the default: Enter never makes an order.
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, [this, c] { choose(c); });
            row->addWidget(b);
        }
    }
    const bool idle = stage() == Stage::Idle && !m_ending;
    for (int i = 0; i < row->count(); ++i) row->itemAt(i)->widget()->setEnabled(idle);
    box_choices->setVisible(!choices.empty());
    update_enabled();
}

QPushButton* CloudWidget2::choice_button(MoneyMatter::Choice choice) const
{
    return box_choices->findChild<QPushButton*>(QStringLiteral("choice_%1").arg(QString::fromLatin1(MoneyMatter::name(choice))),
                                                Qt::FindDirectChildrenOnly);
}

void CloudWidget2::update_enabled()
{
    const bool idle = stage() == Stage::Idle;
    const bool free = !locked();
    label_wait->setVisible(!label_wait->text().isEmpty());
    btn_commit->setEnabled(idle && offered(MoneyMatter::Choice::Pay) && !m_source->documents().isEmpty());
    for (QWidget* w : std::initializer_list<QWidget*>{btn_prev, cbx_pay, btn_amout, btn_wxp, btn_alip, btn_mail,
                                                       btn_self})
        w->setEnabled(free);
    ted_mark->setReadOnly(!free);
    // What the page waits for; with no documents, where they come from.
    const bool empty = !m_matter && idle && m_source->documents().isEmpty();
    show_wait(m_ending ? label_wait->text() : stage() == Stage::Recording ? text(kRecording) : empty ? text(kAddDocuments) : QString());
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

qint64 CloudWidget2::now() const
{
    return m_watch ? m_watch->now() : QDateTime::currentSecsSinceEpoch();
}

QString CloudWidget2::user() const
{
    return Status::instance()->get_user_id();
}

void CloudWidget2::log_open_entry(const char* when)
{
    if (m_matter && m_matter->atStake()) qCCritical(moneyLog, "%s: %s", when, m_matter->describe().c_str());
}

void CloudWidget2::take(MoneyMatter matter, std::function<void(bool)> done)
{
    m_reopen.take(std::move(matter), std::move(done));
}
