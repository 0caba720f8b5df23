#pragma once
// The printing endpoints of the service API: "/w1/Printing/budget" prices a job and opens an
// order, "/w1/Printing/confirmPrint" charges the user's balance or starts a QR payment, and
// "/w1/Printing/paySee" reports that payment made after a few polls. The balance goes down by
// what each balance payment costs; an order is settled once, a second confirmation of a settled
// order answers "charged" again without charging twice.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BadReplyQueue.h"
#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

class FakePrintingService {
public:
    static constexpr const char* kBudget = "/w1/Printing/budget";
    static constexpr const char* kConfirmPrint = "/w1/Printing/confirmPrint";
    static constexpr const char* kPaySee = "/w1/Printing/paySee";
    static constexpr int kPendingCode = 2;  // paySee before the payment arrived

    struct Charge {
        std::string orderId;
        int64_t amount = 0;
        std::string method;  // "balance" or "qr"
        std::string tradeNo;
    };

    explicit FakePrintingService(FakeHttpServer& server);
    FakePrintingService(const FakePrintingService&) = delete;
    FakePrintingService& operator=(const FakePrintingService&) = delete;

    void setBalance(int64_t fen);
    int64_t balance() const;
    // Price of one page of one copy, black and white and colour, in fen.
    void setPagePrice(int64_t monoFen, int64_t colorFen);
    // A QR payment is reported paid after this many pending polls.
    void setQrConfirmAfter(size_t pendingPolls);
    // The company mode never logs in: with this, a price asked without a token for a company
    // (company_type 2 and a company_id) is answered; until then it is refused as not logged in.
    void openCompanyPrices();
    void queueBadReplies(const std::string& path, std::vector<Reply> replies) { m_bad.queue(path, std::move(replies)); }

    // Called (unlocked) with the document id when an order of a network print (print_type 2) is
    // settled: the service prints that document.
    void onNetworkPrint(std::function<void(const std::string& documentId)> hook);

    // What a service remembers across a restart (balance, orders, trades with their polls,
    // charges), and taking it back; restoreLedger throws on a value of the wrong type.
    Json::Value ledger() const;
    void restoreLedger(const Json::Value& ledger);

    std::vector<Charge> charges() const;
    // The amount budget last quoted.
    int64_t lastPrice() const;

    static std::string payUrlFor(const std::string& tradeNo);

private:
    struct Order {
        int64_t amount = 0;
        bool settled = false;
        bool qrPaid = false;
        std::string tradeNo;
    };
    struct Trade {
        std::string orderId;
        size_t polls = 0;
        bool paid = false;
    };

    Reply budget(const RecordedRequest& request);
    Reply confirmPrint(const RecordedRequest& request);
    Reply confirmOrder(const RecordedRequest& request);
    Reply paySee(const RecordedRequest& request);
    Reply settle(const std::string& orderId, Order& order, const std::string& method);

    mutable std::mutex m_mutex;
    int64_t m_balance = 10000;
    int64_t m_monoPrice = 50;
    int64_t m_colorPrice = 150;
    size_t m_qrConfirmAfter = 2;
    bool m_openCompanyPrices = false;
    int m_nextOrder = 1;
    int m_nextTrade = 1;
    int64_t m_lastPrice = 0;
    std::map<std::string, Order> m_orders;
    std::map<std::string, Trade> m_trades;
    std::vector<Charge> m_charges;
    BadReplyQueue m_bad;
    std::function<void(const std::string&)> m_networkPrint;
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
