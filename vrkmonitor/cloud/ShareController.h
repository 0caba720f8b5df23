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
    using Choice = MoneyMatter::Choice;

    // How the window may be left.
    enum class Leave {
        Free,  // nothing is at stake
        Wait,  // a request or a journal write the money waits for is out: its answer comes first
        Ask,   // the money matter asks first (closeQuestion())
    };

    static constexpr const char* kTip = "提示";
    static constexpr const char* kUnavailable = "打印机不可用，请重新选择";
    static constexpr const char* kBusy = "打印机使用中，请选择其他打印机或等待打印机空闲";
    static constexpr const char* kNoBalance = "余额不足，请先充值后，再打印";
    static constexpr const char* kNoColor = "当前账户不支持彩色打印，请选择黑白打印机或更换支付账户";
    static constexpr const char* kNoNetPrint = "本机暂不支持跨网络打印，未扣费。请选择局域网内的打印机";
    static constexpr const char* kWaitingToLeave = "收到服务器的答复后窗口将自动关闭，请稍候。";
    static constexpr const char* kProgramWaits = "程序正在等待服务器的答复，稍后自动退出";
    static constexpr const char* kPrinterLost =
        "上次选择的打印机未能再次找到，无法发送此任务。请检查打印机后重新打开，或凭订单号联系客服";
    // The reply to a code request or a charge that carried no answer of the service's own.
    static constexpr const char* kNoReply = "没有收到服务器的答复";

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

    // The user's choice of account, printer and pay method: ignored while it is locked (a print
    // under way, or money that may have moved for this order: the matter offers no new payment).
    void refresh();
    void selectAccount(int index);
    void selectDevice(int row);
    void setPayType(int payType);  // 2 and 3 only for the personal account
    // The print button: the matter's main choice (mainChoice()); a new payment runs the checks,
    // the box check and the route first.
    void print();
    // The second button: the matter's other way (sideChoice()).
    void chooseSide();
    // The window's clock (seconds since the epoch): open trades are asked when they are due.
    void tick(int64_t now);

    const std::vector<CompanyInfo>& accounts() const { return m_choice.accounts(); }
    int accountIndex() const { return m_choice.accountIndex(); }
    int deviceIndex() const { return m_choice.deviceIndex(); }
    const CompanyInfo* account() const { return m_choice.account(); }
    const PrinterInfo* device() const { return m_choice.device(); }
    int payType() const { return m_choice.payType(); }
    PriceState priceState() const { return m_choice.priceState(); }
    const Budget& price() const { return m_choice.price(); }  // valid when priceState() is Known
    // The line under the price: the money matter's words, or why there is no price; "" for none.
    std::string note() const;
    bool refreshing() const { return m_choice.refreshing(); }
    // A print under way: the checks and the route, or a request the money waits for.
    bool printing() const { return m_printing || m_money.waiting(); }
    bool choiceLocked() const;
    bool qrPayVisible() const { return m_choice.qrPayVisible(); }  // only the personal account pays by QR code
    // The choice the print button stands for now (Pay, UsePayment, Retry, PrintAgain), when the
    // matter offers one; its label and whether it can be pressed.
    std::optional<Choice> mainChoice() const;
    std::string mainLabel() const;
    bool mainEnabled() const;
    // The second way out the matter offers (CheckLater, DontPrint), if any, and its label.
    std::optional<Choice> sideChoice() const;
    std::string label(Choice choice) const;

    // Leaving the job window.
    Leave leaveState() const;
    // The matter's close question (what is at stake, under which numbers).
    std::string leaveQuestion() const { return m_money.closeQuestion(); }
    // The user leaves while an answer is out: the panel says it waits, and the view hears
    // leaveMayGoOn() once the answer is handled.
    void leaveWhenAnswered();
    bool leaving() const { return m_leaving; }
    // The user left anyway: the matter hears it; its boxes go to the look.
    void abandon() { m_money.leave(); }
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
    void payNow();
    void afterBoxCheck();
    std::string basis() const;
    ConfirmQuery query(const std::string& order, int payType) const;
    // What the job's money matter asks of the window.
    void askCode(const std::string& order, int payType) override;
    void sendPaying(const std::string& order, const std::string& trade) override;
    void showCode(const PayRequest& pay) override;
    void hideCode() override { m_view.closePay(); }
    void printJob() override { charged(); }
    void tell(const std::string& text, std::function<void()> closed) override;
    void closeWindow() override { m_view.closeWindow(); }
    void redraw() override;

    void codeAnswered(const std::string& order, int payType, const ConfirmAnswer& result);
    void chargeAnswered(const ConfirmAnswer& result);
    void confirm(const std::string& order, int payType, std::function<void(ConfirmAnswer)> then);
    void message(const std::string& text);
    void charged();
    void endPrint();
    void checkProducePrinter();
    void quietDevice(const PrinterInfo& device);
    void quietFail(const std::string& line);

    void resume(const MoneyJournal::Entry& entry);
    bool printerLost() const;

    Deps m_deps;
    ShareApi m_api;
    UserInfo m_user;
    PrintJobPtr m_job;
    ShareView& m_view;

    std::string m_note;  // why there is no price (the choice's)

    bool m_printing = false;                      // the checks, the box check and the route of a new payment
    int m_typeBefore = 1;                         // the job's route before this attempt
    int64_t m_amountFen = -1;                     // the price of the print under way
    bool m_confirming = false;                    // a confirmation is on its way: its answer decides
    bool m_reopened = false;                      // reopened from the journal: its note says what happened
    std::string m_lastMainLabel = "立即打印";     // shown, greyed, while the matter offers no main choice
    OpenPayments::Clock::time_point m_chargeDue;  // when its answer is due at the latest
    bool m_leaving = false;                       // the window waits for the confirmation's answer
    bool m_ending = false;                        // the program waits for it before it ends
    ShareChoice m_choice;
    JobMoney m_money;
    // The job's document is uploaded and paginated across networks; a cancelled or failed run
    // may leave a document id that still needs the route (which reuses it).
    bool m_documentReady = false;
    // Last, so it goes first: a cross-network run still under way ends before the rest.
    std::shared_ptr<NetPrintRoute> m_netRoute;
};
