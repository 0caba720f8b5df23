#pragma once
// The logic of the mail-order dialog: the three server lists (addresses, merchants for the chosen
// address, pay accounts), the print options and what the chosen merchant offers, the checks that
// turn them into the job record, the live price and the pay method. The window
// (CCloudModeDlg_LargeFile) shows this state and runs the blocking calls off the GUI thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CServicer.h"
#include "MailOrderPrice.h"
#include "core/AddressInfo.h"
#include "core/CompanyInfo.h"
#include "core/PrintJobInfo.h"
#include "core/UserInfo.h"

// What the option controls hold.
struct MailOrderOptions {
    std::string path;  // the chosen file
    std::string fromPage = "1";
    std::string toPage;  // empty until the user (or a PDF's page count) fills it
    std::string copies = "1";
    bool colour = false;
    bool duplex = false;
    bool shortEdge = false;
    int paperSize = 1;  // 1 A4, 2 A3, 3 8K, 4 16K
    bool binding = false;
    int bindingIndex = 0;
    std::u16string remark;
    // 60 g test paper goes with 8K and 16K, 70 g copy paper with A4 and A3.
    bool material60() const { return paperSize == 3 || paperSize == 4; }
};

// Which option controls the chosen merchant offers.
struct MailOrderOffers {
    bool colour = false;
    bool duplex = false;
    bool paper8k = false;
    bool paper16k = false;
    bool binding = false;
    std::vector<std::u16string> bindingNames;  // in key order
    bool material60() const { return paper8k || paper16k; }
};

// Size and page count of the chosen file, read off the GUI thread.
struct MailOrderFile {
    std::string path;
    int sizeKiB = -1;  // -1: could not be read
    int pdfPages = 0;  // a PDF's page count; 0 for other files or an unreadable PDF
    // Up to 512 MiB, and at least 1 KiB unless it is a PDF that reads: a one-page PDF can be
    // smaller than that.
    bool acceptable() const;
};

// The price as the window shows it.
struct MailOrderPriceView {
    bool calculated = false;  // options complete and a merchant chosen
    MailOrderQuote quote;
    std::string fee;             // total, "--" before a calculation, "未知" when unknown
    std::string balanceButton;   // "余额支付（剩余12.34zu）" or the short-balance text
    std::string wechatButton;    // "微信支付（12.34元）"
    std::string alipayButton;    // "支付宝（12.34元）"
    std::string detailOptions;   // heading: colour, paper, duplex
    std::string detailRates;     // per page and per copy
    std::string detailAmounts;   // printing, binding, freight
};

class MailOrderController {
public:
    static constexpr int kMaxFileKiB = 524288;  // 512 MiB
    static constexpr int kMaxPage = 99999;
    static constexpr int kMaxCopies = 9999;
    static constexpr const char* kTooLargeText = "对不起，文件大小已超过平台处理能力。\n请将文件拆分至500M以下再上传，谢谢。";
    static constexpr const char* kColourRefusedText = "暂不支持该纸张类型彩色打印";
    static constexpr const char* kUnsupportedText = "不支持的文件类型，请选择PDF、WPS、Office文档或图片文件";
    static constexpr const char* kNoFreightText = "该服务商未设置运费，暂无法下单，请选择其他服务商";

    struct Deps {
        std::string baseUrl;  // the API server
        UserInfo user;
        static Deps fromApp(const UserInfo& user);
    };

    MailOrderController(Deps deps, _tagPrintJobInfo& job);

    // Blocking and thread-safe: they read only the deps.
    std::optional<std::vector<AddressInfo>> fetchAddresses() const;
    std::optional<std::vector<CompanyInfo>> fetchAccounts() const;
    std::optional<std::vector<CServicer>> fetchServicers(const AddressInfo& address) const;
    static MailOrderFile inspectFile(const std::string& path);
    // The types the open-file dialog offers (by extension, any case); the service takes no other.
    static bool supportedFile(const std::string& path);

    // Lists. A failed request (nullopt) keeps the list as it was; false then.
    bool addressesArrived(const std::optional<std::vector<AddressInfo>>& addresses);
    // Chooses an address; true when it is valid and its merchants must be fetched (under a new
    // generation, so a reply for an earlier address is dropped).
    bool selectAddress(int index);
    uint64_t servicerGeneration() const { return m_generation; }
    // False for a stale reply. A failed request leaves no merchant for the new address.
    bool servicersArrived(uint64_t generation, const std::optional<std::vector<CServicer>>& servicers);
    void selectServicer(int index);
    bool accountsArrived(const std::optional<std::vector<CompanyInfo>>& accounts);
    void selectAccount(int index);
    // The address the book handed back: the first listed one with the same display text, if any.
    void selectAddressLike(const AddressInfo& address);

    // Options; each recalculates the price.
    void chooseFile(const std::string& path);
    // The inspection of the chosen file; the message to show at once, or "".
    std::string fileInspected(const MailOrderFile& file);
    // "" or the refusal to show (colour on 8K or 16K paper).
    std::string setColour(bool colour);
    void setDuplex(bool duplex);
    void setShortEdge(bool shortEdge);
    void setPaperSize(int paperSize);
    void setMaterial60(bool material60);
    void setBinding(bool binding);
    void selectBinding(int index);
    void setFromPage(const std::string& text);
    void setToPage(const std::string& text);
    void setCopies(const std::string& text);
    void setRemark(const std::u16string& text);
    // Pay methods 2 and 3 only for the personal account.
    void choosePay(int payType);

    // Reads the file and the options into the job; false with the text to show on the first error.
    bool collectOptions(std::u16string& error);

    const std::vector<AddressInfo>& addresses() const { return m_addresses; }
    int addressIndex() const { return m_addressIndex; }
    const std::vector<CServicer>& servicers() const { return m_servicers; }
    int servicerIndex() const { return m_servicerIndex; }
    const CServicer& servicer() const { return m_servicer; }  // the chosen merchant's copy
    const std::vector<CompanyInfo>& accounts() const { return m_accounts; }
    int accountIndex() const { return m_accountIndex; }
    int companyId() const { return m_companyId; }
    int64_t balance() const { return m_balance; }
    int payType() const { return m_payType; }
    bool qrPayOffered() const { return m_accountIndex >= 0 && m_companyId == 0; }
    const MailOrderOptions& options() const { return m_options; }
    MailOrderOffers offers() const;
    const MailOrderFile& file() const { return m_file; }
    const MailOrderPriceView& price() const { return m_price; }
    money::Fen total() const { return m_price.calculated ? m_price.quote.total : std::nullopt; }
    // Everything chosen, a known price, and enough balance when paying from it.
    bool canSubmit() const;
    // Why there is no price or no order yet, in the user's words; "" when nothing stands in the
    // way (or a list or the file's check is still on its way).
    std::string whyNot() const;
    const UserInfo& user() const { return m_deps.user; }
    const std::string& baseUrl() const { return m_deps.baseUrl; }
    _tagPrintJobInfo& job() { return m_job; }
    const _tagPrintJobInfo& job() const { return m_job; }
    // "A3", "8K", "16K", else "A4".
    static std::string paperSizeName(int paperSize);

private:
    void applyServicerOptions();
    void applyDefaultPay();
    void calcPrice();
    void updatePayTexts();
    void resetPrice();

    Deps m_deps;
    _tagPrintJobInfo& m_job;
    std::vector<AddressInfo> m_addresses;
    bool m_addressesLoaded = false;
    int m_addressIndex = -1;
    bool m_servicersLoaded = false;  // for the chosen address
    uint64_t m_generation = 0;
    std::vector<CServicer> m_servicers;
    int m_servicerIndex = -1;
    CServicer m_servicer;
    std::vector<CompanyInfo> m_accounts;
    int m_accountIndex = -1;
    int m_companyId = 0;
    int64_t m_balance = 0;
    int m_payType = 1;
    MailOrderOptions m_options;
    MailOrderFile m_file;
    MailOrderPriceView m_price;
    std::u16string m_optionsError;  // why the last calculation found the options incomplete
};
