/*
 * Holds the state of the mail-order dialog and turns it into a job record and a live price. The
 * fetch methods make blocking server calls that read only the deps, and the window passes each
 * result back through addressesArrived, servicersArrived or accountsArrived. Every option setter
 * stores the control's value and calls calcPrice, which runs collectOptions to check the file,
 * page range and copies and write them into the shared job record. It then quotes the chosen
 * merchant and rebuilds the price and pay-button texts. selectAddress bumps a generation number so
 * that a merchant reply for an earlier address is dropped, and whyNot and canSubmit read the same
 * state.
 */
#include "MailOrderController.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "AddressApi.h"
#include "CServicerManager.h"
#include "core/ConfigMgr.h"
#include "Redact.h"
#include "httpapi.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

namespace {

constexpr int kTimeoutMs = 5000;
constexpr const char* kCompanyList = "/c2/company/cloudCompanyList";

// Digits only (as the digit-only edits give them), within [min, max].
std::optional<int> boundedNumber(const std::string& text, int min, int max)
{
    // The 9-digit cap keeps stoi inside int range, since 999999999 is below INT_MAX, so it cannot
    // throw; "0012" gives 12, while "", "1a" or "-3" give nullopt.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int n = std::stoi(text);
    return n >= min && n <= max ? std::optional<int>(n) : std::nullopt;
}

std::string fen(const money::Fen& amount)
{
    // An unknown amount (an empty Fen) is shown as "--" instead of a number.
    return amount ? money::formatFen(*amount) : "--";
}

std::string extensionOf(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    // Lowercasing lets ".PDF" match ".pdf"; the unsigned char parameter keeps tolower away from
    // negative char values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool endsWithPdf(const std::string& path)
{
    return extensionOf(path) == ".pdf";
}

}  // namespace

MailOrderController::Deps MailOrderController::Deps::fromApp(const UserInfo& user)
{
    return {ConfigMgr::instance()->getHttpsServer(), user};
}

// The job is held by reference: collectOptions writes into the caller's record, so that record
// must outlive the controller.
MailOrderController::MailOrderController(Deps deps, _tagPrintJobInfo& job) : m_deps(std::move(deps)), m_job(job)
{
    // The defaults of the option controls.
    m_job.isColor = false;
    m_job.isDuplex = false;
    m_job.nPaperSize = 1;
    m_job.isBinding = false;
    m_job.nBindingType = 0;
    // Gives the fee "--" and the plain pay-button texts before any list or file has arrived.
    resetPrice();
}

std::optional<std::vector<AddressInfo>> MailOrderController::fetchAddresses() const
{
    return AddressApi(m_deps.baseUrl, m_deps.user.strToken).list();
}

std::optional<std::vector<CompanyInfo>> MailOrderController::fetchAccounts() const
{
    const Json::Value rsp = callApi(m_deps.baseUrl, kCompanyList,
                                    {{"token", m_deps.user.strToken}, {"user_id", m_deps.user.strUserId}}, "get", kTimeoutMs);
    // A failed reply returns nullopt so accountsArrived keeps the old list; a reply without a
    // company_info array gives an empty list instead.
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return std::nullopt;
    std::vector<CompanyInfo> accounts;
    const Json::Value* list = jsonfields::member(rsp["data"], "company_info");
    if (!list || !list->isArray()) return accounts;
    for (const Json::Value& e : *list) {
        if (!e.isObject()) continue;
        CompanyInfo account;
        // Read as text or number before the id check, so the warning can still name an id that is
        // not a whole number; it is capped at 32 characters.
        const std::string idText = logExcerpt(jsonfields::textOrNumber(e, "company_id"), 32);
        const std::string name = jsonfields::text(e, "company_name");
        const auto id = jsonfields::wholeNumber(e, "company_id");
        if (!id || *id < 0 || *id > INT32_MAX) {  // no account to charge without its id
            LOG_WARNING("cloudCompanyList: account %s \"%s\" skipped: no company id from 0 to 2147483647",
                        idText.c_str(), logExcerpt(name, 64).c_str());
            continue;
        }
        account.nCompanyId = static_cast<int>(*id);
        // Id 0 marks the personal account, and qrPayOffered relies on it through m_companyId.
        account.isPersonal = account.nCompanyId == 0;
        account.strCompanyName = utf8ToWide(name);
        const auto amount = jsonfields::wholeNumber(e, "amount");
        // A missing balance, or one beyond plus or minus kMaxFen, is stored as 0, and the warning
        // below fires whenever the stored value differs from what was read.
        account.nAmount = amount && *amount >= -money::kMaxFen && *amount <= money::kMaxFen ? *amount : 0;
        if (!amount || account.nAmount != *amount)
            LOG_WARNING("cloudCompanyList: account %s \"%s\": balance %s refused, read as 0", idText.c_str(),
                        logExcerpt(name, 64).c_str(), logExcerpt(jsonfields::textOrNumber(e, "amount"), 32).c_str());
        accounts.push_back(std::move(account));
    }
    return accounts;
}

std::optional<std::vector<CServicer>> MailOrderController::fetchServicers(const AddressInfo& address) const
{
    CServicerManager manager(m_deps.baseUrl);
    manager.setQuery(m_deps.user.strToken, m_deps.user.strUserId, &address);
    // nullopt on failure, which servicersArrived turns into an empty merchant list.
    if (!manager.getMerchantList()) return std::nullopt;
    return manager.servicers();
}

MailOrderFile MailOrderController::inspectFile(const std::string& path)
{
    MailOrderFile file;
    file.path = path;
    struct stat st {};
    // Only a regular file gets a size, so a missing path or a directory keeps -1. Sizes round down
    // (1500 bytes gives 1, 800 bytes gives 0) and are clamped to INT32_MAX.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        file.sizeKiB = static_cast<int>(std::min<int64_t>(st.st_size / 1024, INT32_MAX));
    // Pages are counted only for a non-empty .pdf whose stat succeeded; any negative count becomes
    // 0.
    if (file.sizeKiB >= 0 && st.st_size > 0 && endsWithPdf(path)) file.pdfPages = std::max(0, getPdfPageCount(path));
    return file;
}

bool MailOrderFile::acceptable() const
{
    // For example, an 800-byte file (0 KiB) passes only if it is a PDF with at least one page, and
    // -1 never passes.
    return sizeKiB <= MailOrderController::kMaxFileKiB && (sizeKiB >= 1 || (sizeKiB == 0 && pdfPages > 0));
}

bool MailOrderController::supportedFile(const std::string& path)
{
    static const char* const kTypes[] = {".pdf", ".wps", ".et",  ".doc", ".docx", ".ppt", ".pptx",
                                         ".dps", ".tif", ".jpg", ".jpeg", ".bmp", ".png", ".wbmp"};
    const std::string ext = extensionOf(path);
    return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return ext == t; });
}

bool MailOrderController::addressesArrived(const std::optional<std::vector<AddressInfo>>& addresses)
{
    if (!addresses) return false;
    m_addressesLoaded = true;
    m_addresses = *addresses;
    // The first address is chosen unless one has nDefault 1; if several do, the loop leaves the
    // last of them chosen.
    m_addressIndex = m_addresses.empty() ? -1 : 0;
    for (size_t i = 0; i < m_addresses.size(); ++i)
        if (m_addresses[i].nDefault == 1) m_addressIndex = static_cast<int>(i);  // a later default wins
    return true;
}

bool MailOrderController::selectAddress(int index)
{
    // The generation is bumped before the index is checked, so any merchant reply still pending
    // becomes stale even when the index is invalid.
    ++m_generation;
    m_servicersLoaded = false;
    if (index < 0 || index >= static_cast<int>(m_addresses.size())) {
        m_addressIndex = -1;
        // An invalid index empties the merchant list under the current generation, which also
        // clears the merchant and resets the price.
        servicersArrived(m_generation, std::vector<CServicer>{});
        return false;
    }
    m_addressIndex = index;
    return true;
}

void MailOrderController::selectAddressLike(const AddressInfo& address)
{
    // Matches on display text, computing it when strDisplay is empty; if nothing matches, the
    // current index stays, and the generation is not touched.
    const std::u16string display = address.strDisplay.empty() ? AddressApi::displayText(address) : address.strDisplay;
    for (size_t i = 0; i < m_addresses.size(); ++i) {
        if (m_addresses[i].strDisplay == display) {
            m_addressIndex = static_cast<int>(i);
            return;
        }
    }
}

bool MailOrderController::servicersArrived(uint64_t generation, const std::optional<std::vector<CServicer>>& servicers)
{
    // A reply whose generation is not the current one changes nothing.
    if (generation != m_generation) return false;
    // Merchants of another address may not deliver to this one: a failed request leaves none.
    m_servicers = servicers ? *servicers : std::vector<CServicer>{};
    m_servicersLoaded = true;
    // Selecting the first merchant also clamps the options to its offers and recalculates the
    // price.
    selectServicer(m_servicers.empty() ? -1 : 0);
    // Still false on a failed request, although the list has already been emptied.
    return servicers.has_value();
}

void MailOrderController::selectServicer(int index)
{
    const bool valid = index >= 0 && index < static_cast<int>(m_servicers.size());
    m_servicerIndex = valid ? index : -1;
    // An invalid index leaves a default-constructed merchant; calcPrice prices only when the
    // merchant's nId is positive.
    m_servicer = valid ? m_servicers[index] : CServicer{};
    applyServicerOptions();
    calcPrice();
}

bool MailOrderController::accountsArrived(const std::optional<std::vector<CompanyInfo>>& accounts)
{
    if (!accounts) return false;
    m_accounts = *accounts;
    // Chooses the first account, or none when the list is empty.
    selectAccount(m_accounts.empty() ? -1 : 0);
    return true;
}

void MailOrderController::selectAccount(int index)
{
    if (index < 0 || index >= static_cast<int>(m_accounts.size())) {
        m_accountIndex = -1;
        // With no account, m_companyId 0 still does not offer QR pay, because qrPayOffered also
        // needs m_accountIndex >= 0.
        m_companyId = 0;
        m_balance = 0;
    } else {
        m_accountIndex = index;
        m_companyId = m_accounts[index].nCompanyId;
        m_balance = m_accounts[index].nAmount;
    }
    // The default pay method depends on the balance, so it is set again here; calcPrice applies it
    // once more after quoting.
    applyDefaultPay();
    calcPrice();
}

MailOrderOffers MailOrderController::offers() const
{
    MailOrderOffers o;
    o.colour = m_servicer.isColor;
    o.duplex = m_servicer.isDuplex;
    o.paper8k = m_servicer.offersPaper(u"8K");
    o.paper16k = m_servicer.offersPaper(u"16K");
    // Binding is offered whenever mapBindings is non-empty; the names follow the map's iteration
    // order, and bindingIndex indexes that order.
    o.binding = !m_servicer.mapBindings.empty();
    for (const auto& [key, binding] : m_servicer.mapBindings) o.bindingNames.push_back(binding.strName);
    return o;
}

void MailOrderController::applyServicerOptions()
{
    const MailOrderOffers o = offers();
    // Turns off or resets each option the new merchant lacks: paper 3 without 8K or paper 4
    // without 16K goes back to A4, and a binding index past the list goes back to 0.
    if (!o.colour) m_options.colour = false;
    if (!o.duplex) m_options.duplex = false;
    if ((m_options.paperSize == 3 && !o.paper8k) || (m_options.paperSize == 4 && !o.paper16k)) m_options.paperSize = 1;
    if (!o.binding) m_options.binding = false;
    if (m_options.bindingIndex >= static_cast<int>(o.bindingNames.size())) m_options.bindingIndex = 0;
}

void MailOrderController::chooseFile(const std::string& path)
{
    m_options.path = path;
    calcPrice();
}

std::string MailOrderController::fileInspected(const MailOrderFile& file)
{
    // A result for a file that is no longer the chosen one is ignored and shows no message.
    if (file.path != m_options.path) return "";  // another file was chosen meanwhile
    m_file = file;
    // A PDF fills an empty to-page with its page count (12 pages gives "12"); a value the user
    // typed is kept.
    if (file.pdfPages > 0 && m_options.toPage.empty()) m_options.toPage = std::to_string(file.pdfPages);
    calcPrice();
    // Only an unreadable size (-1) or one over 512 MiB gets a message here; a file that is too
    // small just fails acceptable().
    return file.sizeKiB < 0 || file.sizeKiB > kMaxFileKiB ? kTooLargeText : "";
}

std::string MailOrderController::setColour(bool colour)
{
    // On 8K or 16K the refusal is returned and nothing changes; otherwise colour stays off when
    // the merchant has none.
    if (colour && m_options.material60()) return kColourRefusedText;
    m_options.colour = colour && m_servicer.isColor;
    calcPrice();
    return "";
}

void MailOrderController::setDuplex(bool duplex)
{
    m_options.duplex = duplex && m_servicer.isDuplex;
    calcPrice();
}

void MailOrderController::setShortEdge(bool shortEdge)
{
    m_options.shortEdge = shortEdge;
    calcPrice();
}

void MailOrderController::setPaperSize(int paperSize)
{
    const MailOrderOffers o = offers();
    // A size outside 1..4, or one the merchant does not print, is ignored and the price is not
    // recalculated.
    if (paperSize < 1 || paperSize > 4 || (paperSize == 3 && !o.paper8k) || (paperSize == 4 && !o.paper16k)) return;
    m_options.paperSize = paperSize;
    calcPrice();
}

void MailOrderController::setMaterial60(bool material60)
{
    const MailOrderOffers o = offers();
    // Switching to 60 g picks 8K if offered, else 16K, and does nothing if the merchant offers
    // neither; switching back returns to A4.
    if (material60 && !m_options.material60() && o.material60())
        m_options.paperSize = o.paper8k ? 3 : 4;  // the first test-paper size the merchant prints
    if (!material60 && m_options.material60()) m_options.paperSize = 1;
    calcPrice();
}

void MailOrderController::setBinding(bool binding)
{
    m_options.binding = binding && !m_servicer.mapBindings.empty();
    calcPrice();
}

void MailOrderController::selectBinding(int index)
{
    if (index >= 0 && index < static_cast<int>(m_servicer.mapBindings.size())) m_options.bindingIndex = index;
    calcPrice();
}

void MailOrderController::setFromPage(const std::string& text)
{
    m_options.fromPage = text;
    calcPrice();
}

void MailOrderController::setToPage(const std::string& text)
{
    m_options.toPage = text;
    calcPrice();
}

void MailOrderController::setCopies(const std::string& text)
{
    m_options.copies = text;
    calcPrice();
}

void MailOrderController::setRemark(const std::u16string& text)
{
    m_options.remark = text;
}

void MailOrderController::choosePay(int payType)
{
    // Balance pay (1) is always accepted; 2 and 3 need the loaded personal account, and anything
    // else leaves the method unchanged.
    if (payType == 1 || ((payType == 2 || payType == 3) && qrPayOffered())) m_payType = payType;
}

std::string MailOrderController::paperSizeName(int paperSize)
{
    switch (paperSize) {
    case 2:
        return "A3";
    case 3:
        return "8K";
    case 4:
        return "16K";
    default:
        return "A4";
    }
}

bool MailOrderController::collectOptions(std::u16string& error)
{
    const std::string& path = m_options.path;
    // The size is known only once the chosen path's inspection has arrived; until then the job
    // gets -1.
    const bool sizeKnown = !path.empty() && m_file.path == path;
    m_job.nFileSize = sizeKnown ? m_file.sizeKiB : -1;
    if (!sizeKnown || !m_file.acceptable()) {
        error = u"文件异常\n" + ansiToWide(path);
        return false;
    }
    m_job.strPclPath = path;
    m_job.strPdfPath = path;
    // The file's own name, whatever characters it holds.
    m_job.strDocumentName = ansiToWide(std::filesystem::path(path).filename().string());

    const auto from = boundedNumber(m_options.fromPage, 1, kMaxPage);
    const auto to = boundedNumber(m_options.toPage, 1, kMaxPage);
    // With from "3" and to "5", nPageNums becomes 3. To below from, or past a PDF's page count, is
    // refused; non-PDFs have pdfPages 0, so only kMaxPage bounds them.
    if (!from || !to || *to < *from || (m_file.pdfPages > 0 && *to > m_file.pdfPages)) {
        error = u"打印范围异常";
        return false;
    }
    m_job.nSplitStart = *from;
    m_job.nSplitEnd = *to;
    m_job.nPageNums = *to - *from + 1;

    const auto copies = boundedNumber(m_options.copies, 1, kMaxCopies);
    if (!copies) {
        error = u"打印份数异常";
        return false;
    }
    m_job.nCopies = *copies;
    m_job.isColor = m_options.colour;
    m_job.isDuplex = m_options.duplex;
    // Short-edge duplex is stored as 2 and long-edge as 1.
    m_job.nDuplexType = m_options.shortEdge ? 2 : 1;
    m_job.nPaperSize = m_options.paperSize;
    m_job.strMaterial = m_options.material60() ? "60" : "70";
    m_job.isBinding = m_options.binding;
    m_job.strRemark = m_options.remark;
    return true;
}

void MailOrderController::resetPrice()
{
    m_price = MailOrderPriceView{};
    m_price.fee = "--";
    updatePayTexts();
}

void MailOrderController::calcPrice()
{
    std::u16string error;
    // The error is stored even on success (then empty), so whyNot always shows the latest reason.
    const bool collected = collectOptions(error);
    m_optionsError = error;
    // Without valid options or a merchant with a positive nId, the price goes back to "--".
    if (!collected || m_servicer.nId <= 0) {
        resetPrice();
        applyDefaultPay();
        return;
    }
    MailOrderPriceInput in;
    in.companyId = m_companyId;
    // The material string is "60" or "70", so the weight is 60 or 70.
    in.weight = std::atoi(m_job.strMaterial.c_str());
    in.colour = m_job.isColor;
    in.paperSize = m_job.nPaperSize;
    in.duplex = m_job.isDuplex;
    in.pages = m_job.nPageNums;
    in.copies = m_job.nCopies;
    in.binding = m_job.isBinding;
    const MailOrderOffers o = offers();
    // An out-of-range binding index leaves bindingName empty.
    if (m_options.bindingIndex < static_cast<int>(o.bindingNames.size())) in.bindingName = o.bindingNames[m_options.bindingIndex];
    const MailOrderQuote q = MailOrderPrice::quote(m_servicer, in);

    m_price.calculated = true;
    m_price.quote = q;
    m_price.fee = q.total ? money::formatFen(*q.total) : "未知";
    const int64_t printed = int64_t{m_job.nPageNums} * m_job.nCopies;
    m_price.detailOptions = std::string("费用明细：\n   ") + (m_job.isColor ? "彩色" : "黑白") + paperSizeName(m_job.nPaperSize) +
                            (m_job.isDuplex ? "双面" : "单面") + "\n   装订费\n   快递费";
    // The binding row is shown unless binding is known to cost 0; an unknown rate still shows as
    // "--".
    const bool hasBinding = !q.binding || *q.binding != 0;
    m_price.detailRates = "\n" + fen(q.unit) + " zu/页× " + std::to_string(printed) + "页\n" +
                          (hasBinding ? fen(q.binding) + " zu/份× " + std::to_string(m_job.nCopies) + "份\n" : "\n");
    // The binding amount is the per-copy rate multiplied by the copies; fen shows "--" for any
    // empty result.
    m_price.detailAmounts = "\n" + fen(q.printing) + " zu\n" + fen(money::mul(q.binding, m_job.nCopies)) + " zu\n" +
                            fen(q.freight) + " zu";
    applyDefaultPay();
}

void MailOrderController::applyDefaultPay()
{
    const money::Fen total = this->total();
    // An unknown total never counts as short of balance.
    const bool shortOfBalance = total && m_balance < *total;
    // A company account pays only from its balance: short of it, submitting waits for another account.
    m_payType = shortOfBalance && qrPayOffered() ? 2 : 1;
    updatePayTexts();
}

void MailOrderController::updatePayTexts()
{
    const money::Fen total = this->total();
    // With no account loaded, the button shows no balance.
    if (m_accountIndex < 0) {
        m_price.balanceButton = "余额支付";
    } else {
        const bool shortOfBalance = total && m_balance < *total;
        m_price.balanceButton = std::string(shortOfBalance ? "余额支付（余额不足，剩余" : "余额支付（剩余") +
                                money::formatFen(m_balance) + "zu）";
    }
    m_price.wechatButton = total ? "微信支付（" + money::formatFen(*total) + "元）" : "微信支付";
    m_price.alipayButton = total ? "支付宝（" + money::formatFen(*total) + "元）" : "支付宝支付";
}

std::string MailOrderController::whyNot() const
{
    // Checks run in the order the user must act, and the first obstacle wins; "" while a list is
    // still loading.
    if (!m_addressesLoaded) return "";
    if (m_addresses.empty()) return "请先点击“添加/修改”添加收货地址";
    if (m_addressIndex < 0) return "请选择收货地址";
    if (!m_servicersLoaded) return "";
    if (m_servicers.empty()) return "该收货地址暂无可配送的服务商";
    const std::string& path = m_options.path;
    if (path.empty()) return "请选择要打印的文件";
    // "" while the chosen file's inspection is still pending.
    if (m_file.path != path) return "";  // being checked
    if (!m_file.acceptable()) return "文件异常，请重新选择文件";
    if (m_options.toPage.empty()) return "请填写打印范围";
    if (!m_price.calculated) return wideToUtf8(m_optionsError);
    const MailOrderQuote& q = m_price.quote;
    // A known printing cost with unknown freight gets the no-freight text; any other unknown total
    // gets the generic one.
    if (!q.total) return !q.freight && q.printing ? kNoFreightText : "该服务商的价格无法计算，暂无法下单，请选择其他服务商";
    if (m_accountIndex < 0) return "付款账户未能加载，暂无法下单";
    if (m_payType == 1 && m_balance < *q.total) return "账户余额不足，请选择其他付款账户";
    return "";
}

bool MailOrderController::canSubmit() const
{
    const money::Fen total = this->total();
    // A known total means the price was calculated, which already implies collectOptions passed,
    // so the file and options need no separate check here.
    if (m_addressIndex < 0 || m_servicerIndex < 0 || m_accountIndex < 0 || !total) return false;
    // QR methods skip the balance check.
    return m_payType != 1 || m_balance >= *total;
}
