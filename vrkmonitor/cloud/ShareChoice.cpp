/*
 * Holds the panel's current choice of account, device and pay type, together with its price.
 * refresh fetches the device list and LAN boxes through m_async, and applyRefresh rebuilds the
 * lists with the shareaccounts steps. Every change of choice calls requestPrice, and applyPrice
 * takes a budget reply only while its generation is still current. m_note refers to text owned by
 * the caller and carries the hint or failure shown; m_view is told when lists or state change.
 */
#include "ShareChoice.h"

#include "ShareAccounts.h"

namespace {

std::string budgetFailure(const ApiResult<Budget>& result)
{
    // Failed, Refused and NoData get their own texts, and any other status gets the generic one.
    switch (result.status) {
        case ApiReply::Failed:
            return "网络异常，无法获取打印费用，请点击刷新重试";
        case ApiReply::Refused:
            return "无法获取打印费用：" + result.msg;
        case ApiReply::NoData:
            // The service answered, but not with a price this window can use: the price's words.
            return result.msg.empty() ? "无法获取打印费用，请点击刷新重试" : result.msg;
        default:
            return "无法获取打印费用，请点击刷新重试";
    }
}

}  // namespace

ShareChoice::ShareChoice(Sources sources, ShareApi api, AsyncRunner async, UserInfo user, PrintJobPtr job,
                         ShareView& view, std::string& note)
    : m_sources(std::move(sources)),
      m_api(std::move(api)),
      m_async(std::move(async)),
      m_user(std::move(user)),
      m_job(std::move(job)),
      m_view(view),
      m_note(note)
{
}

const CompanyInfo* ShareChoice::account() const
{
    // A negative or past-the-end index gives nullptr, so callers test before use.
    if (m_accountIndex < 0 || m_accountIndex >= static_cast<int>(m_accounts.size())) return nullptr;
    return &m_accounts[m_accountIndex];
}

const PrinterInfo* ShareChoice::device() const
{
    const CompanyInfo* a = account();
    if (!a || m_deviceIndex < 0 || m_deviceIndex >= static_cast<int>(a->vecDevices.size())) return nullptr;
    return &a->vecDevices[m_deviceIndex];
}

bool ShareChoice::qrPayVisible() const
{
    const CompanyInfo* a = account();
    return a && a->isPersonal;
}

bool ShareChoice::idMissing() const
{
    // Modes 0 and 3 need an agency id, and a negative id counts as unset.
    return (m_sources.runMode == 0 || m_sources.runMode == 3) && m_sources.agencyId < 0;
}

void ShareChoice::refresh(bool first)
{
    // Only one refresh runs at a time; a call made during one is dropped.
    if (m_refreshing) return;
    m_refreshing = true;
    // m_refreshing is already set, so this clears the price and note and sets state None without
    // asking for a budget.
    requestPrice();  // the old price belongs to the old lists
    const unsigned mode = m_sources.runMode;
    const bool serverList = mode == 0 || mode == 2 || mode == 3;
    Loaded request;
    request.requested = serverList && !idMissing();
    // Mode 3 never scans the LAN, and the other modes scan only when a scanner is supplied.
    const bool scan = serverList && mode != 3 && m_sources.lanDevices;
    runForResult<Loaded>(
        m_async,
        [api = m_api, mode, user = m_user, agency = m_sources.agencyId, lan = m_sources.lanDevices, first, request,
         scan]() mutable {
            // The work runs on copies of the API, user and scanner, so it reads nothing of this
            // object.
            if (request.requested) request.accounts = api.deviceList(mode, user.strToken, user.strUserId, agency);
            if (scan) request.lan = lan(user.strToken, first);
            return request;
        },
        [this, first](Loaded loaded) { applyRefresh(std::move(loaded), first); });
}

void ShareChoice::applyRefresh(Loaded loaded, bool first)
{
    m_refreshing = false;
    const unsigned mode = m_sources.runMode;
    // A failed list keeps the last one; the personal account is rebuilt from it each time.
    if (loaded.accounts.ok()) m_serverAccounts = std::move(loaded.accounts.value);
    std::vector<CompanyInfo> list = m_serverAccounts;
    shareaccounts::addPersonalAccount(list, mode, m_sources.agencyId);
    if (mode != 3) shareaccounts::addLocalDevices(list, loaded.lan);
    shareaccounts::sortDevices(list);
    // With no loader, (0,0) reaches selectDefaults, which treats both values as none.
    const auto defaults = m_sources.loadDefaults ? m_sources.loadDefaults() : std::make_pair(0, 0);
    shareaccounts::selectDefaults(list, defaults.first, defaults.second);
    m_accounts = std::move(list);
    m_accountIndex = 0;
    m_deviceIndex = 0;
    // For produce jobs in modes 0 and 2, the last account is chosen, which is the personal account
    // addPersonalAccount appended.
    if (m_job->isProduce && (mode == 2 || mode == 0) && !m_accounts.empty())
        m_accountIndex = static_cast<int>(m_accounts.size()) - 1;  // the personal account
    m_payType = 1;
    m_view.listsChanged();
    requestPrice();
    // Notes are set after requestPrice because requestPrice clears m_note.
    if (idMissing()) {
        m_note = mode == 0 ? "未设置代理商ID，无法获取打印机列表，请在设置中填写"
                           : "未设置企业ID，无法获取打印机列表，请在设置中填写";
    } else if (loaded.requested && !loaded.accounts.ok()) {
        m_note = loaded.accounts.status == ApiReply::Refused ? "获取打印机列表失败：" + loaded.accounts.msg
                                                             : "获取打印机列表失败，请点击刷新重试";
    }
    m_view.stateChanged();
    if (m_refreshed) m_refreshed(first);
}

void ShareChoice::selectAccount(int index)
{
    // The same index or one out of range changes nothing.
    if (index == m_accountIndex || index < 0 || index >= static_cast<int>(m_accounts.size())) return;
    m_accountIndex = index;
    m_deviceIndex = 0;
    m_payType = 1;
    m_view.listsChanged();
    requestPrice();
}

void ShareChoice::selectDevice(int row)
{
    // The row is not range-checked. A row that device() cannot resolve, such as -1, makes
    // requestPrice report Failed with the no-printer note.
    if (row == m_deviceIndex) return;
    m_deviceIndex = row;
    m_payType = 1;
    requestPrice();
}

void ShareChoice::setPayType(int payType)
{
    if (payType < 1 || payType > 3) return;
    // QR pay types 2 and 3 are allowed only on the personal account.
    if (payType != 1 && !qrPayVisible()) return;
    m_payType = payType;
    m_view.stateChanged();
}

void ShareChoice::resumeWith(CompanyInfo account, const PrinterInfo& device, int payType)
{
    // Resuming leaves one account holding one device and no server list, with no price request
    // made.
    account.vecDevices = {device};
    account.mapDeviceIndex = {{device.nID, 0}};
    m_accounts = {account};
    m_serverAccounts = {};
    m_accountIndex = 0;
    m_deviceIndex = 0;
    m_payType = payType;
    m_priceState = PriceState::None;
}

void ShareChoice::requestPrice()
{
    // Whatever was priced before belongs to another choice: gone at once, and a late reply for
    // it is dropped by its generation.
    const uint64_t generation = ++m_priceGeneration;
    m_price = Budget();
    m_note.clear();
    // The order id of a job that is not a produce job goes with its price, so it is cleared until
    // a new price arrives.
    if (!m_job->isProduce) m_job->strOrderId.clear();
    const PrinterInfo* d = device();
    if (m_job->isProduce) {
        m_priceState = PriceState::NotNeeded;
    } else if (m_refreshing || !account()) {
        m_priceState = PriceState::None;
    } else if (!d) {
        m_priceState = PriceState::Failed;
        m_note = "当前账户没有可用的打印机";
    } else {
        m_priceState = PriceState::Loading;
        // Only the exact string "color" marks the device as a colour device.
        m_job->isColorDevice = d->strColor == "color";
        const CompanyInfo& a = *account();
        BudgetQuery q;
        q.token = m_user.strToken;
        q.companyType = a.nCompanyType;
        q.accountId = a.nCompanyId;
        q.deviceId = d->nID;
        q.copies = m_job->nCopies;
        q.pages = m_job->nPageNums;
        q.paperSize = m_job->nPaperSize;
        q.color = m_job->isColor;
        q.duplex = m_job->isDuplex;
        q.duplexType = m_job->nDuplexType;
        runForResult<ApiResult<Budget>>(
            m_async, [api = m_api, q] { return api.budget(q); },
            [this, generation](ApiResult<Budget> r) { applyPrice(generation, std::move(r)); });
    }
    m_view.stateChanged();
}

void ShareChoice::applyPrice(uint64_t generation, ApiResult<Budget> result)
{
    // A reply for an older choice is dropped, because any requestPrice since then raised the
    // generation.
    if (generation != m_priceGeneration) return;
    if (result.ok()) {
        m_priceState = PriceState::Known;
        m_price = std::move(result.value);
        m_job->strOrderId = m_price.orderId;
        // Clearing the note here also removes a device-list failure set in applyRefresh.
        m_note.clear();  // a list that failed before no longer stands in the way
        if (m_priced) m_priced();
    } else {
        m_priceState = PriceState::Failed;
        m_note = budgetFailure(result);
    }
    m_view.stateChanged();
}
