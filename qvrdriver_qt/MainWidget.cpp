/*
 * Runs the main window: a login before anything is built, a left bar with the service and log-out
 * buttons, and the two order pages stacked at one geometry. The money of an order lives either on
 * the step-2 page or in a TradeWatch, and the watch reaches the page through set_elsewhere. The
 * window fills the watch from the money journal, which is read off the GUI thread at start, after
 * each login, and again after a failed read. Kept orders are reopened on the page one at a time by
 * resume_next, and never while a message box over the window shows. Closing and logging out first
 * consult the page's stage and matter; a signal waits for the page to finish, bounded by a timer.
 */
#include "MainWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "BackgroundCall.h"
#include "CloudWidget.h"
#include "CloudWidget2.h"
#include "Config.h"
#include "HttpClient.h"
#include "LogHandler.h"
#include "MoneyJournal.h"
#include "PlainText.h"
#include "QvrUIFileList.h"
#include "QvrUILogin.h"
#include "SingleInstance.h"
#include "Status.h"
#include "TradeWatch.h"

static void initProgramResources()
{
    Q_INIT_RESOURCE(qvrdriver_qt);
}

namespace {

// Gives a 989 by 525 pixel window: the 81-pixel bar plus the page area, and 135 pixels of ads
// above 390 of page.
constexpr int kWidth = 908 + 81;
constexpr int kHeight = 390 + 135;
constexpr int kBarWidth = 81;
// Past the order's own time-out and a pay window's last poll, the end goes ahead regardless.
constexpr int kEndMarginMs = 5000;
const char* const kBarButtonStyle = "QToolButton{ background-color: rgb(250,250,250); border:none; color:black;}";

QToolButton* barButton(QWidget* bar, const char* name, const char* icon, int pointSize)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(36, 36));
    button->setFont(QFont(QStringLiteral("新宋体"), pointSize));
    return button;
}

// The service name written top to bottom, in the largest size up to the form's that still fits
// under the icon.
void setVerticalText(QToolButton* button, const QString& text)
{
    QString lines;
    for (const QChar ch : text) lines += QString(ch) + QLatin1Char('\n');
    lines.chop(1);
    // This is the height left for text. The cloud button is 170 pixels high with a 36-pixel icon,
    // so it gets 170 - 36 - 12 = 122 pixels.
    const int room = button->height() - button->iconSize().height() - 12;
    QFont font = button->font();
    // Shrinks one point at a time until one line per character fits, so 9 characters in 122 pixels
    // need a line spacing of at most 13. It stops at 8 points even if the text still overflows.
    while (font.pointSize() > 8 && QFontMetrics(font).lineSpacing() * text.size() > room)
        font.setPointSize(font.pointSize() - 1);
    button->setFont(font);
    button->setText(lines);
}

}  // namespace

// The default wiring uses the QR login dialog and the process-wide configuration.
MainWidget::MainWidget(QWidget* parent) : MainWidget(&MainWidget::run_qr_login, *Config::instance(), parent) {}

MainWidget::MainWidget(LoginRunner login, const Config& config, QWidget* parent)
    : QWidget(parent),
      m_login(std::move(login)),
      m_config(config)
{
    initProgramResources();
    setObjectName(QStringLiteral("MainWidget"));
    QFont windowFont(QStringLiteral("Noto Sans CJK SC"));
    windowFont.setPixelSize(12);
    setFont(windowFont);
    setWindowIcon(QIcon(QStringLiteral(":/img/main.ico")));
    setWindowTitle(config.window_title());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    // Without a login, the form, watch and pages are never built, and m_login_ok records the
    // failure.
    if (!login_if_needed()) {
        m_login_ok = false;
        return;
    }
    build_form();
    update_welcome();
    // The watch must exist before build_steps, which hands it to each new step-2 page.
    m_watch = new TradeWatch(config.get_url(), MoneyJournal::defaultPath(), this);
    // A matter lives on the order page or in the watch: an event for it follows it.
    m_watch->set_elsewhere([this](const std::string& id, const TradeWatch::Drive& drive) {
        // True only when the current page holds the matter with that id and took the event.
        return m_step2 && m_step2->drive(id, drive);
    });
    connect(m_watch, &TradeWatch::tell, this, &MainWidget::show_told);
    connect(m_watch, &TradeWatch::wants_page, this, &MainWidget::resume_next);
    // Read once the window shows; documents wait for it.
    m_reading_journal = true;
    // m_reading_journal is already true here, so documents handed over from the first moment are
    // held.
    serve_documents();
    build_steps();
    m_btn_logout->setEnabled(true);
    // The call is queued, so the read starts only once the event loop runs.
    QTimer::singleShot(0, this, &MainWidget::resume_from_journal);
}

void MainWidget::build_steps()
{
    // The old page lets its matter go (to the watch, or left in the journal) before it is deleted.
    if (m_step2) m_step2->leave();
    delete m_step2;
    delete m_step1;
    m_resuming = false;  // a reopen of the page deleted here never ends
    m_step1 = new CloudWidget(m_config, this);
    m_step1->setGeometry(m_label_ads->x() - 10, m_label_ads->height() + 25, width(), height() - 25);
    connect(m_step1, &CloudWidget::go_next, this, &MainWidget::show_step2);
    // The step-2 page reads its order from the step-1 page, so here both pages are rebuilt
    // together.
    m_step2 = new CloudWidget2(m_config, CloudWidget2::source_of(m_step1), this);
    m_step2->setGeometry(m_step1->geometry());
    m_step2->hide();
    connect(m_step2, &CloudWidget2::go_prev, this, &MainWidget::show_step1);
    connect(m_step2, &CloudWidget2::go_hide, this, &QWidget::hide);
    connect(m_step2, &CloudWidget2::go_success, this, &MainWidget::order_made);
    m_step2->set_watch(m_watch);
    // The call is queued, so a kept order is offered only after the stopped commit has finished
    // returning.
    connect(m_step2, &CloudWidget2::commit_stopped, this, &MainWidget::resume_next, Qt::QueuedConnection);
    m_step1->show();
}

MainWidget::~MainWidget()
{
    // The callbacks given in serve_documents capture this, so they are cleared before the window
    // goes.
    if (SingleInstance* running = SingleInstance::claimed()) {
        running->set_hold(nullptr);
        running->set_busy(nullptr);
    }
}

void MainWidget::serve_documents()
{
    SingleInstance* running = SingleInstance::claimed();
    if (!running) return;
    // The instance gets documents_wait as its hold test and handover_refusal as its busy answer;
    // its refusals reach the step-1 file list.
    running->set_hold([this] { return documents_wait(); });
    running->set_busy([this](const QString& path) { return handover_refusal(path); });
    connect(running, &SingleInstance::refused, this, [this](const QString&, const QString& reason) { tell_refused(reason); });
}

void MainWidget::tell_refused(const QString& reason)
{
    if (m_step1) m_step1->m_file_list->tell_refusals({reason});
}

std::optional<LoginResult> MainWidget::run_qr_login(bool reset)
{
    QvrUILogin login;
    if (reset) login.reset();
    // A dialog result other than 1 (Accepted), or an empty token, counts as no login.
    if (login.exec() != 1 || login.token.isEmpty()) return std::nullopt;
    return LoginResult{login.token, login.user_id, login.user_name};
}

bool MainWidget::login_if_needed()
{
    Status* status = Status::instance();
    // A stored token counts as logged in; the dialog runs only without one.
    if (!status->get_token().isEmpty()) return true;
    const std::optional<LoginResult> user = m_login(false);
    if (!user) return false;
    status->set_user(user->token, user->user_id, user->user_name);
    return true;
}

void MainWidget::build_form()
{
    setFixedSize(kWidth, kHeight);
    auto* bar = new QGroupBox(this);
    bar->setObjectName(QStringLiteral("groupBox"));
    bar->setGeometry(0, 0, kBarWidth, kHeight);
    bar->setStyleSheet(QStringLiteral("background-color:rgb(250,250,250);"));

    m_btn_cloud = barButton(bar, "btn_cloud", ":/img/main_cloud.ico", 20);
    m_btn_cloud->setGeometry(3, 10, kBarWidth - 5, 170);
    m_btn_cloud->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setVerticalText(m_btn_cloud, QStringLiteral("brevantoa"));
    m_btn_cloud->setStyleSheet(QString::fromLatin1(kBarButtonStyle));

    m_btn_logout = barButton(bar, "btn_logout", ":/img/main_logout.ico", 14);
    // This sits at the foot of the bar, with 440 + 78 = 518 of the 525 pixels used.
    m_btn_logout->setGeometry(3, 440, kBarWidth - 5, 78);
    m_btn_logout->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_btn_logout->setText(QStringLiteral("注销"));
    m_btn_logout->setToolTip(QStringLiteral("注销"));
    m_btn_logout->setStyleSheet(QString::fromLatin1(kBarButtonStyle) +
                                QStringLiteral("QToolButton:hover{ background-color: rgb(240, 240, 250); }"));
    // The button stays disabled until the constructor has built the pages and the watch.
    m_btn_logout->setEnabled(false);
    connect(m_btn_logout, &QToolButton::clicked, this, &MainWidget::on_btn_logout_clicked);

    m_label_ads = new QLabel(this);
    m_label_ads->setObjectName(QStringLiteral("label_ads"));
    // The pages are placed below this label, using its height.
    m_label_ads->setGeometry(91, 0, 888, 135);
    m_label_ads->setScaledContents(true);
    m_label_ads->setPixmap(QPixmap(QStringLiteral(":/img/ads.png")));

    m_label_welcome = new QLabel(this);
    m_label_welcome->setObjectName(QStringLiteral("label_welcome"));
    m_label_welcome->setGeometry(m_label_ads->x(), m_label_ads->height() + 6, 751, 16);
    m_label_welcome->setStyleSheet(QStringLiteral("color:gray;"));
}

// Runs at start and after each login, so a new user's name replaces the previous one.
void MainWidget::update_welcome()
{
    plaintext::setText(m_label_welcome, QStringLiteral("您好，") + plaintext::isolated(plaintext::oneLine(Status::instance()->get_user_name())) +
                                            QStringLiteral("，欢迎使用Veruzezadirudor"));
}

void MainWidget::on_btn_logout_clicked()
{
    // log_out(true) runs only when the matter asked its question and the user chose to leave
    // anyway.
    ask_to_leave(QStringLiteral("注销"), [this] { log_out(true); }, [this] { log_out(false); });
}

void MainWidget::log_out(bool leave_order)
{
    if (leave_order && m_step2) m_step2->log_open_entry("the user logs out with money in doubt, kept for the next login");
    // Nothing of this commit goes out behind the login window.
    if (m_step2) m_step2->drop_pending_step();
    hide();
    const std::optional<LoginResult> user = m_login(true);
    // A cancelled login ends the program, and closeEvent lets the close through without asking
    // again.
    if (!user) {
        m_leave_confirmed = true;  // already agreed to, or nothing at stake
        close();
        return;
    }
    Status* status = Status::instance();
    // The two ids are compared before set_user overwrites the stored one.
    const bool sameUser = user->user_id == status->get_user_id();
    status->set_user(user->token, user->user_id, user->user_name);
    if (!sameUser) {
        // Another user's entries are theirs: resumed at their next login.
        m_watch->clear();
        if (m_step2) m_step2->hand_back();
    }
    update_welcome();
    // Another user's documents, addresses, providers and accounts must not carry over, nor an
    // order the user chose to leave.
    if (!sameUser || leave_order) build_steps();
    show();
    // The journal is read for whoever is logged in now; entries already on the page or in the
    // watch are skipped.
    resume_from_journal();
}

void MainWidget::closeEvent(QCloseEvent* event)
{
    const CloudWidget2::Stage stage = m_step2 ? m_step2->stage() : CloudWidget2::Stage::Idle;
    const bool idle = stage == CloudWidget2::Stage::Idle || stage == CloudWidget2::Stage::Done;
    // The window closes at once when the leave was agreed to, or when no commit runs and the page
    // holds no matter.
    if (m_leave_confirmed || (idle && (!m_step2 || !m_step2->matter()))) {
        // While a signal ends the program, finish has already logged the entry.
        if (m_step2 && !m_ending) m_step2->log_open_entry("the window closes with money in doubt, kept for the next start");
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    // After this event: Qt drops a close asked for while one is being handled, which is where an
    // order that needs no question lands.
    const auto closeAnyway = [this] {
        m_leave_confirmed = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    };
    // Both answers close the window, because once the matter has told or asked what it must, the
    // window goes either way.
    ask_to_leave(QStringLiteral("退出"), closeAnyway, closeAnyway);
}

void MainWidget::ask_to_leave(const QString& verb, std::function<void()> leave_order,
                              std::function<void()> leave)
{
    // While an order request or a pay window runs, the user is told to wait, and neither leave
    // callback runs.
    if (money_on_its_way()) return;
    // What is at stake with the order's money is its matter's to say, and its question to ask.
    const auto matter_leaves = [this, verb, leave_order, leave] {
        if (!m_step2) return leave();
        // asked is true when the matter put its question and the user chose to leave anyway;
        // leave_order then runs instead of leave.
        m_step2->ask_to_leave(verb, [leave_order, leave](bool asked) { asked ? leave_order() : leave(); });
    };
    // Only the account read before a balance order gets this extra question; every other stage
    // goes straight to the matter.
    if (!m_step2 || m_step2->stage() != CloudWidget2::Stage::LoadingAccounts) return matter_leaves();
    // The accounts are being read for a balance order: nothing has moved yet.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"),
                                QStringLiteral("正在核对支付账户，订单尚未提交；现在%1，此订单将不会提交。\n确定%1吗？").arg(verb),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setTextFormat(Qt::PlainText);
    box->button(QMessageBox::Yes)->setText(verb);
    box->button(QMessageBox::No)->setText(QStringLiteral("取消"));
    // The button that leaves carries the verb, and No is the default, so Enter keeps the order.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // What the step reads meanwhile waits for the answer: nothing goes out behind the question.
    m_step2->hold_pending_step();
    connect(box, &QMessageBox::finished, this, [this, box, matter_leaves] {
        // Any answer but the verb button, closing the box included, keeps the user there and lets
        // the held step go on.
        if (box->clickedButton() != box->button(QMessageBox::Yes)) {
            if (m_step2) m_step2->release_pending_step();
            return;
        }
        // Only a step that has moved no money is dropped; one further on is waited for.
        if (m_step2 && !m_step2->drop_pending_step()) {
            // The step moved on meanwhile, so the user is told to wait if it is now ordering or
            // paying, and nothing is left.
            money_on_its_way();
            return;
        }
        qWarning("the user leaves while the accounts were read; the order was not sent");
        matter_leaves();
    });
    box->open();
}

// Returns true after telling the user while the order request is on its way or the pay window is
// open. Every other stage returns false and says nothing.
bool MainWidget::money_on_its_way()
{
    const CloudWidget2::Stage stage = m_step2 ? m_step2->stage() : CloudWidget2::Stage::Idle;
    // Its answer says whether the order was made or the payment went through: the window waits.
    if (stage == CloudWidget2::Stage::Ordering)
        tell(QStringLiteral("订单正在提交，请稍候。"));
    else if (stage == CloudWidget2::Stage::Paying)
        tell(QStringLiteral("正在支付，请先完成支付或关闭支付窗口。"));
    else
        return false;
    return true;
}

void MainWidget::tell(const QString& message)
{
    plaintext::openBox(QMessageBox::Information, QStringLiteral("提示"), message, this);
}

void MainWidget::raise_window()
{
    // A modal dialog is raised instead of the window, because it is what takes input. A hidden
    // window with no modal stays hidden.
    QWidget* target = QApplication::activeModalWidget();
    if (!target) target = isVisible() ? this : nullptr;
    if (!target) return;
    target->showNormal();
    target->raise();
    target->activateWindow();
}

void MainWidget::show_step1()
{
    m_step1->show();
    m_step2->hide();
}

void MainWidget::show_step2()
{
    m_step1->hide();
    m_step2->show();
    // The price is recomputed each time the page shows, so the total follows what changed on step
    // 1.
    m_step2->refresh_price();
}

void MainWidget::end_program(int signal_number)
{
    if (m_ending) {
        qWarning("signal %d: the program is ending already", signal_number);
        return;
    }
    m_ending = true;
    qWarning("signal %d: the program ends", signal_number);
    // finish runs from finish_for_exit or from the timer below, whichever comes first, and m_ended
    // turns the second call into a no-op.
    const auto finish = [this] {
        if (m_ended) return;
        m_ended = true;
        if (m_step2) m_step2->log_open_entry("the program ends with money in doubt, kept for the next start");
        // Set so that closeEvent closes without its question; quit then ends the event loop.
        m_leave_confirmed = true;
        close();
        QCoreApplication::quit();
    };
    if (!m_step2) {
        finish();
        return;
    }
    const CloudWidget2::Stage stage = m_step2->stage();
    // Only these two stages can hold up the end for long, so only they show the wait note.
    if (stage == CloudWidget2::Stage::Ordering || stage == CloudWidget2::Stage::Paying)
        m_step2->show_wait(QStringLiteral("程序正在等待支付结果，稍后自动退出"));
    // This is the upper bound: the order time-out, plus one HTTP time-out, plus 5000 ms. With
    // 30000 ms and 10000 ms, the program ends at most 45000 ms after the signal.
    QTimer::singleShot(m_step2->order_timeout() + HttpClient::kTimeoutMs + kEndMarginMs, this, [finish] {
        qWarning("the money request on its way did not end in time; the program ends without its answer");
        finish();
    });
    m_step2->finish_for_exit(finish);
}

void MainWidget::resume_from_journal()
{
    const std::string user = Status::instance()->get_user_id().toStdString();
    m_reading_journal = true;
    // The journal's lock may be held by another program for a while: never on the GUI thread.
    runInBackground<MoneyJournal::Read>(
        this, [user] { return MoneyJournal().entriesOf(MoneyJournal::kQvrdriver, user); },
        [this, user](MoneyJournal::Read read) {
            // The user is captured when the read starts, so an answer arriving after a login as
            // someone else is dropped.
            if (user == Status::instance()->get_user_id().toStdString()) take_entries(read);
        });
}

void MainWidget::take_entries(const MoneyJournal::Read& read)
{
    m_reading_journal = false;
    if (read.fault != MoneyJournal::Fault::None) {
        // A failed read takes nothing, and the read repeats every TradeWatch::kIntervalMs until
        // one succeeds.
        qCCritical(moneyLog, "the money journal could not be read (%s); it is read again later",
                   MoneyJournal::faultName(read.fault));
        // Told once until a read goes through: the retries every minute say nothing new.
        if (!m_unread_told) show_notices({}, OrderJournal::unread_text(read.fault));
        m_unread_told = true;
        QTimer::singleShot(TradeWatch::kIntervalMs, this, &MainWidget::resume_from_journal);
        return;
    }
    m_unread_told = false;
    if (read.damaged) {
        qCCritical(moneyLog, "payment records could not be read or resumed; the user is told");
        // The damaged part is told without ids, so no entry is passed for removal when the box
        // closes.
        show_notices({}, QString::fromStdString(read.damagedText()));
    }
    // An entry already on the page or in the watch came from an earlier read. Skipping it keeps a
    // retry, or a new login as the same user, from making a second matter for it.
    const auto known = [this](const std::string& id) {
        return (m_step2 && m_step2->holds(id)) || m_watch->watching(id);
    };
    std::vector<MoneyJournal::Entry> fresh;
    for (const MoneyJournal::Entry& e : read.entries)
        if (!known(e.id)) fresh.push_back(e);
    // Each entry as its own matter; what none can resume is told, and leaves once the box is closed.
    OrderJournal::Kept kept = OrderJournal::sort_kept(fresh);
    if (!kept.told.empty()) {
        std::vector<std::string> ids;
        for (const MoneyJournal::Entry& e : kept.told) ids.push_back(e.id);
        show_notices(ids, QString::fromStdString(MoneyJournal::notice(kept.told)));
    }
    for (MoneyMatter& m : kept.matters) m_watch->resume(std::move(m), kept.shared);
    resume_next();
}

void MainWidget::resume_next()
{
    // Nothing is reopened while a reopen runs, while the program ends, or while the page carries a
    // locked order. A later wants_page or commit_stopped calls this again.
    if (m_resuming || m_ending || !m_step2 || m_step2->locked()) return;
    const std::vector<std::string> waiting = m_watch->waiting_for_page();
    if (waiting.empty()) return;
    // What happened is read first, then the reopened order speaks: never two boxes at once.
    if (QMessageBox* box = box_over_window()) {
        // UniqueConnection stops repeated calls from hooking the same box twice, and queueing
        // makes the retry run after the box has closed.
        const auto again = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
        connect(box, &QDialog::finished, this, &MainWidget::resume_next, again);
        connect(box, &QObject::destroyed, this, &MainWidget::resume_next, again);
        return;
    }
    std::optional<MoneyMatter> matter = m_watch->give(waiting.front());
    if (!matter) return;
    m_resuming = true;
    // The page is tracked by QPointer, so if build_steps replaced it before the answer came, the
    // answer is ignored.
    m_step2->take(std::move(*matter), [this, step2 = QPointer<CloudWidget2>(m_step2)](bool shown) {
        m_resuming = false;
        if (step2 != m_step2) return;
        // If the matter was shown, the window switches to step 2. If not, resume_next runs again
        // on the next event-loop turn.
        if (shown)
            show_step2();
        else
            QTimer::singleShot(0, this, &MainWidget::resume_next);
    });
}

QMessageBox* MainWidget::box_over_window() const
{
    // Only a visible message box parented inside this window counts, and the first one found is
    // returned.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && box->parentWidget() && box->parentWidget()->window() == this) return box;
    }
    return nullptr;
}

void MainWidget::order_made()
{
    // After an order is made, the program closes unless a kept order still waits.
    if (m_watch->waiting_for_page().empty()) {
        close();
        return;
    }
    // More kept orders wait: a fresh page for the next one.
    build_steps();
    show();
    resume_next();
}

bool MainWidget::documents_wait() const
{
    // Documents wait while the journal is read, while a kept order is being reopened, or while a
    // kept order waits behind an open box.
    return m_reading_journal || m_resuming || (m_watch && !m_watch->waiting_for_page().empty() && box_over_window());
}

QString MainWidget::handover_refusal(const QString& path) const
{
    // A document is refused only while the page is locked; otherwise the returned text is empty.
    if (m_step2 && m_step2->locked())
        return QStringLiteral("正在处理一笔订单，文件未添加：%1\n请在此订单完成后再添加文件。")
            .arg(plaintext::oneLine(QFileInfo(path).fileName()));
    return {};
}

void MainWidget::show_notices(const std::vector<std::string>& ids, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"), text, QMessageBox::Ok, this);
    // The text is plain, so journal words are never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Gone only once the user closed it: a kill while it shows brings it back at the next start.
    connect(box, &QMessageBox::finished, this, [ids] { OrderJournal::remove_later(ids); });
    box->open();
}

void MainWidget::show_told(const QString& id, const QString& tell_id, const QString& words)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"), words, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // What it told leaves the journal only once the user closed it: a kill before tells it again.
    connect(box, &QMessageBox::finished, this, [this, id, tell_id] {
        // Both ids go back to the watch exactly as its tell signal gave them.
        m_watch->told(id.toStdString(), tell_id.toStdString());
    });
    box->open();
}
