/*
 * Maps the settings page's three run-mode entries to stored run modes, and validates merchant and
 * enterprise IDs and the contact phone. It asks the service to authorise a mode with confirm() and
 * writes the result into CSettingData with save(). The page's entry index is the position in
 * kEntries; load() and save() translate between that index and the stored run_mode.
 */
#include "SettingController.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/CSettingData.h"
#include "core/CStatusData.h"
#include "core/ConfigMgr.h"
#include "httpapi.h"

namespace {

constexpr const char* kAuthPath = "/w1/Printing/authRunModeBymobile";
constexpr size_t kMaxPhoneDigits = 20;

bool validEntry(int entry)
{
    // Any page index outside 0 to 2 is rejected here; callers then fall back to empty answers or
    // to entry 0.
    return entry >= 0 && entry < static_cast<int>(SettingController::kEntries.size());
}

// 1..2147483647 written in digits only; 0 otherwise.
int parseId(const std::string& text)
{
    // More than 10 characters, a sign or a space gives 0. "2147483648" passes this line, but
    // strtoll reads it past INT_MAX, so it also gives 0. "007" gives 7.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= 1 && value <= INT_MAX ? static_cast<int>(value) : 0;
}

}  // namespace

// Entry 0 has no ID, hint, error or confirm mode, so check() and confirm() do nothing for it. The
// last string of the other entries is the run_mode sent to the service, which differs from the
// stored mode in the second field.
const std::array<SettingController::Entry, 3> SettingController::kEntries = {{
    {"基础版", 2, "", "", "", ""},
    {"店面商家版", 0, "商家ID", "商家ID可联系售后获取。", "请输入代理商ID", "3"},
    {"企业全开放版", 3, "企业ID", "企业ID可联系售后获取。", "请输入企业ID", "2"},
}};

SettingController::Deps SettingController::Deps::fromApp()
{
    ConfigMgr* config = ConfigMgr::instance();
    return {config->getHttpsServer(), config->getAuthBypassMobile(), config->getAfterSalesPhone()};
}

SettingController::Values SettingController::load() const
{
    CSettingData* settings = CSettingData::instance();
    Values values;
    const unsigned runMode = settings->getRunMode();
    // Inverse of kEntries' stored modes: 0 maps to entry 1, 3 to entry 2, and anything else (2
    // included) to entry 0.
    values.entry = runMode == 0 ? 1 : runMode == 3 ? 2 : 0;
    // "-1" stands for no ID stored; an empty field says so, where "-1" looked like an ID to keep.
    const int agencyId = settings->getAgencyId();
    if (agencyId > 0) values.id = std::to_string(agencyId);
    // Kept so that saving the same mode again needs no typing; the field takes digits only.
    const std::string phone = settings->getContactMobile();
    // An empty stored phone also passes, leaving the field empty. A phone longer than 20
    // characters or containing a non-digit is dropped.
    if (phone.size() <= kMaxPhoneDigits && phone.find_first_not_of("0123456789") == std::string::npos) values.phone = phone;
    values.logRemote = settings->getLogRemote() != 0;
    values.producePrint = settings->getProducePrint() != 0;
    return values;
}

std::string SettingController::hintFor(int entry) const
{
    // Entry 0 and an invalid index give an empty hint. Otherwise the after-sales phone is appended
    // on its own line when configured.
    if (!validEntry(entry) || !*kEntries[entry].hint) return {};
    std::string hint = kEntries[entry].hint;
    if (!m_deps.afterSalesPhone.empty()) hint += "\n售后电话：" + m_deps.afterSalesPhone;
    return hint;
}

SettingController::Check SettingController::check(const Values& values) const
{
    if (!validEntry(values.entry) || !*kEntries[values.entry].confirmMode) return {};
    const Entry& entry = kEntries[values.entry];
    // The fields are checked in order (ID present, phone present, ID in range), and only the first
    // failure is reported.
    if (values.id.empty()) return {entry.emptyIdError};
    if (values.phone.empty()) return {"请输入主要联系人电话"};
    if (parseId(values.id) == 0) return {std::string(entry.idName) + "应为 1 到 2147483647 之间的数字"};
    // Only the merchant entry knows a number that needs no confirmation, and only when configured.
    const bool bypass = values.entry == 1 && !m_deps.bypassMobile.empty() && values.phone == m_deps.bypassMobile;
    return {"", !bypass};
}

bool SettingController::confirm(const Values& values) const
{
    if (!validEntry(values.entry) || !*kEntries[values.entry].confirmMode) return false;
    const std::map<std::string, std::string> params = {{"run_mode", kEntries[values.entry].confirmMode},
                                                       {"agency_id", values.id},
                                                       {"mobile", values.phone}};
    // The run mode, ID and phone are posted with a timeout of 5000. Any reply other than
    // ApiReply::Ok, failures included, gives false.
    Json::Value rsp = callApi(m_deps.baseUrl, kAuthPath, params, "post", 5000);
    return CHECK_API_REPLY(rsp, false) == ApiReply::Ok;
}

bool SettingController::save(const Values& values) const
{
    CSettingData* settings = CSettingData::instance();
    // An invalid index saves as entry 0 rather than failing.
    const int entry = validEntry(values.entry) ? values.entry : 0;
    const unsigned runMode = kEntries[entry].runMode;
    const std::string workPath = settings->getWorkPath();
    // The settings are reloaded from the work path before any write. With no work path, or if
    // loading fails, nothing is written and the result is false.
    if (workPath.empty() || !settings->init(workPath, false)) return false;
    // A change of run mode clears the stored login.
    if (settings->getRunMode() != runMode) CStatusData::instance()->clearLogin();
    settings->setInt("run_mode", static_cast<int>(runMode));
    // Entry 0 leaves the stored agency_id and contact_mobile as they were. For the other entries,
    // an ID that parseId rejects is stored as 0.
    if (*kEntries[entry].confirmMode) {
        settings->setInt("agency_id", parseId(values.id));
        settings->setText("contact_mobile", values.phone);
    }
    settings->setInt("log_remote", values.logRemote ? 1 : 0);
    settings->setInt("produce_print", values.producePrint ? 1 : 0);
    return settings->save();
}
