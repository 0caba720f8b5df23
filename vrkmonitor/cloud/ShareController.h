#pragma once
// The logic of the self-service panel: the pay accounts and devices for the run mode, the price
// of the current choice, the pay method, the checks before printing, the route (a box on the LAN
// or across networks), the payment and the settled job. Blocking calls run through Deps::async
// (off the GUI thread in the window, at once or on demand in tests); everything else runs on the
// GUI thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "JobMoney.h"
#include "MoneyJournal.h"
#include "NetPrintRoute.h"
#include "ShareApi.h"
#include "ShareChoice.h"
#include "ShareView.h"
#include "core/CompanyInfo.h"
#include "core/OpenPayments.h"
#include "core/PrintJobInfo.h"
#include "core/UserInfo.h"

class ProduceData;

class ShareController : private JobMoney::Hands {
public:
    // Runs work off the GUI thread, then done on it (dropped when the window is gone).
    using Async = AsyncRunner;

    struct Deps {
        std::string baseUrl;
        unsigned runMode = 2;
        int agencyId = -1;  // the setting agency_id; -1 when not set
        // Blocking: the boxes found on the LAN (device code -> record), completed by the service.
        // Except on the first refresh it waits for a running scan or scans first.
        std::function<std::map<std::string, PrinterInfo>(const std::string& token, bool firstRefresh)> lanDevices;
        // Blocking: the box's verdict on its printer; "" ready, "-1" or "-3" box unreachable.
        std::function<std::u16string(const PrinterInfo& device)> checkPrinter;
        // The cross-network route; empty while this build has none.
        std::function<std::shared_ptr<NetPrintRoute>()> netPrint;
        // The account and device remembered from the last print (0: none), and their saving.
        std::function<std::pair<int, int>()> loadDefaults;
        std::function<void(int accountId, int deviceId)> saveDefaults;
        ProduceData* produce = nullptr;
        Async async;
        int timeoutMs = ShareApi::kTimeoutMs;  // of each service call
        // Where money not settled is written before it moves, and the job's files kept meanwhile;
        // no journal: the panel moves no money (a quiet job) or a test does not look.
        std::shared_ptr<MoneyJournal> journal;
        std::string keptRoot;
        // The application's configuration, settings, status store, scanner and partner orders.
        static Deps fromApp();
    };

    // Blocking: the boxes found on the LAN, completed by the service. Except on the first refresh
    // it waits for a scan under way (at most about 5 s) or runs one of its own.
    static std::map<std::string, PrinterInfo> scannedBoxes(const std::string& token, bool firstRefresh);

    using PriceState = ShareChoice::PriceState;
    using Owed = JobMoney::Owed;

    static constexpr const char* kTip = "提示";
    static constexpr const char* kNetworkError = "网络异常，请重试";
    static constexpr const char* kUnavailable = "打印机不可用，请重新选择";
    static constexpr const char* kBusy = "打印机使用中，请选择其他打印机或等待打印机空闲";
    static constexpr const char* kNoBalance = "余额不足，请先充值后，再打印";
    static constexpr const char* kNoColor = "当前账户不支持彩色打印，请选择黑白打印机或更换支付账户";
    static constexpr const char* kPayFailed = "调用第三方支付接口失败";
    static constexpr const char* kNoNetPrint = "本机暂不支持跨网络打印，未扣费。请选择局域网内的打印机";
    static constexpr const char* kWaitingToLeave =
        "正在等待服务器确认扣费结果，请稍候。收到结果后窗口将自动关闭，已扣费的任务会继续打印。";
    static constexpr const char* kConfirming = "正在确认支付结果…";
    static constexpr const char* kProgramWaits = "程序正在等待支付结果，稍后自动退出";
    static constexpr const char* kPrinterLost =
        "上次选择的打印机未能再次找到，无法发送此任务。请检查打印机后重新打开，或凭订单号联系客服";

    ShareController(Deps deps, UserInfo user, PrintJobPtr job, ShareView& view);
    ~ShareController() override;
    ShareController(const ShareController&) = delete;
    ShareController& operator=(const ShareController&) = delete;

    // The first refresh; a quiet-send production job is decided right after it. A job with an open
    // journal entry (kept from an earlier run) reopens in the state that entry left it.
    void start();

    // Decides a quiet-send production job on the calling thread, blocking, without any window:
    // the job's device, or status 32 when it cannot print.
    static void decideQuietJob(Deps deps, const UserInfo& user, const PrintJobPtr& job);

    // The user's actions. Ignored while the choice is locked (a print under way, a payment that
    // arrived but is not confirmed yet, a payment whose outcome is unknown, or a balance
    // confirmation that got no answer).
    void refresh();
    void selectAccount(int index);
    void selectDevice(int row);
    void setPayType(int payType);  // 2 and 3 only for the personal account
    void print();

    const std::vector<CompanyInfo>& accounts() const { return m_choice.accounts(); }
    int accountIndex() const { return m_choice.accountIndex(); }
    int deviceIndex() const { return m_choice.deviceIndex(); }
    const CompanyInfo* account() const { return m_choice.account(); }
    const PrinterInfo* device() const { return m_choice.device(); }
    int payType() const { return m_choice.payType(); }
    PriceState priceState() const { return m_choice.priceState(); }
    const Budget& price() const { return m_choice.price(); }  // valid when priceState() is Known
    // Why there is no price, or what happened to a payment; "" when nothing is to be said.
    const std::string& note() const { return m_note; }
    bool refreshing() const { return m_choice.refreshing(); }
    bool printing() const { return m_printing; }
    bool choiceLocked() const { return m_printing || m_money.locked(); }
    bool qrPayVisible() const { return m_choice.qrPayVisible(); }  // only the personal account pays by QR code
    // A QR payment went through, or a balance confirmation got no answer, and the print is not
    // confirmed: printing sends the confirmation of the same order again. A QR payment whose
    // outcome is unknown: printing asks about the same trade again, never a new one.
    bool awaitingRetry() const { return m_money.locked() && !m_printing; }
    std::string paidTradeNo() const { return m_money.paidTrade(); }
    // The trade whose payment is unknown; "" when none.
    std::string unknownTradeNo() const { return m_money.unknownTrade(); }

    // Leaving the job window.
    Owed owed() const { return charging() ? Owed::Charging : m_money.owed(); }
    // The user leaves while a confirmation is in flight: the panel says it waits, and the view
    // hears leaveMayGoOn() once the answer is handled (settled, refused or lost).
    void leaveWhenAnswered();
    bool leaving() const { return m_leaving; }
    // What to ask before leaving with money owed (Unknown or PaidNotConfirmed): what was paid,
    // under which number, and what the user can do.
    std::string leaveQuestion() const { return m_money.leaveQuestion(printerName()); }
    // The user left anyway: the numbers go to the log as an error (a trade of unknown outcome
    // stays watched).
    void abandon() { m_money.abandon(); }
    // For the end of the program: the confirmation in flight; the panel says the program waits.
    std::optional<OpenPayments::Clock::time_point> answerDue() const;
    void programEnding();
    // The journal entry of this job's money; "" while there is none.
    const std::string& entryId() const { return m_money.entryId(); }
    // The job's money matter; null before any money moved.
    const MoneyMatter* matter() const { return m_money.matter(); }
    const std::u16string& greetingName() const { return m_user.strUserName; }
    bool production() const { return m_job->isProduce; }

private:
    bool checkChoice(const PrinterInfo*& device);
    void afterBoxCheck(const PrinterInfo& device);
    ConfirmQuery query(int payType) const;
    // What the job's money matter asks of the window.
    void askCode(int payType) override;
    void sendPaying(const std::string& trade) override;
    void showCode(const PayRequest& pay) override;
    void printJob() override { charged(); }
    void tell(const std::string& text) override;
    void journalRefused(MoneyJournal::Fault fault) override;
    void redraw() override { m_view.stateChanged(); }

    void codeAnswered(int payType, const ConfirmAnswer& result);
    void payEnded(const PayRequest& pay, PayEnd end);
    void chargeAnswered(const std::string& trade, const ConfirmAnswer& result);
    void answered();
    // A confirmation is on its way, or the charge it made waits to go on to the printer.
    bool charging() const { return m_confirming || m_money.charging(); }
    void confirm(int payType, std::function<void(ConfirmAnswer)> then);
    void logDoubt(const std::string& what) const;
    void warn(const std::string& text);
    void paidButUnconfirmed(const std::string& why);
    void charged();
    void endPrint();
    void checkProducePrinter();
    void quietDevice(const PrinterInfo& device);
    void quietFail(const std::string& line);

    void resume(const MoneyJournal::Entry& entry);
    std::string printerName() const;
    void printCharged(JobMoney::Choice choice);
    void refusedResumed(const PayingAnswer& answer);

    Deps m_deps;
    ShareApi m_api;
    UserInfo m_user;
    PrintJobPtr m_job;
    ShareView& m_view;

    std::string m_note;

    bool m_printing = false;
    int m_typeBefore = 1;                         // the job's route before this attempt
    int64_t m_amountFen = -1;                     // the price of the print under way
    bool m_retried = false;                       // a paid trade's refused confirmation was sent once more
    bool m_resend = false;                        // the confirmation on its way repeats one that got no answer
    bool m_confirming = false;                    // a confirmation is on its way: its answer decides
    OpenPayments::Clock::time_point m_chargeDue;  // when its answer is due at the latest
    bool m_leaving = false;                       // the window waits for the confirmation's answer
    ShareChoice m_choice;
    JobMoney m_money;
    // The job's document is uploaded and paginated across networks; a cancelled or failed run
    // may leave a document id that still needs the route (which reuses it).
    bool m_documentReady = false;
    // Last, so it goes first: a cross-network run still under way ends before the rest.
    std::shared_ptr<NetPrintRoute> m_netRoute;
};
