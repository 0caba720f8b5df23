/*
 * Loads the merchants that deliver to one address and fills each with its print configuration.
 * getMerchantList asks the list endpoint and turns each object entry into a CServicer through
 * readMerchant. While the request budget leaves time, it then calls getConfig for each merchant,
 * and readConfig parses that reply into print options, price groups and freight. The helpers in
 * the anonymous namespace tolerate odd shapes: absent or mistyped fields become defaults or
 * unknown prices rather than failures. setQuery has to run before the requests, because both take
 * the token, user id and address from it.
 */
#include "CServicerManager.h"

#include <functional>
#include <limits>

#include "core/ConfigMgr.h"
#include "httpapi.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

namespace {

constexpr const char* kMerchantList = "/c3/print_config/getMerchantList";
constexpr const char* kGetConfig = "/c3/print_config/getConfig";

std::u16string wideText(const Json::Value& doc, const char* key)
{
    return utf8ToWide(jsonfields::text(doc, key));
}

// A whole number within int range; def for anything else.
int smallInt(const Json::Value& doc, const char* key, int def = 0)
{
    // Out-of-range numbers fall back to def rather than being truncated: 3000000000 is above the
    // int maximum, so def is returned instead of a wrapped value.
    const auto v = jsonfields::wholeNumber(doc, key);
    return v && *v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max() ? static_cast<int>(*v)
                                                                                               : def;
}

// An amount of money: a whole number of fen from 0 to the cap, sent as a number or as digits.
money::Fen price(const Json::Value& value)
{
    const auto v = jsonfields::wholeNumber(value);
    // Invalid amounts are not clamped: -5 or kMaxFen + 1 both read as an unknown price (nullopt).
    return v && *v >= 0 && *v <= money::kMaxFen ? money::Fen(*v) : std::nullopt;
}

money::Fen price(const Json::Value& doc, const char* key)
{
    // An absent member gives an unknown price, the same as an invalid one.
    const Json::Value* v = jsonfields::member(doc, key);
    return v ? price(*v) : std::nullopt;
}

// The values of an option item: an array's elements keyed by index, an object's members by name.
void forEachValue(const Json::Value& value, const std::function<void(const std::string&, const Json::Value&)>& f)
{
    // An array element's key is its index, so an array's element "0" and an object's member "0"
    // address the same binding in binding and binding_price.
    if (value.isArray()) {
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) f(std::to_string(i), value[i]);
    } else if (value.isObject()) {
        for (auto it = value.begin(); it != value.end(); ++it) f(it.name(), *it);
    }
}

bool anyValueContains(const Json::Value& value, const std::string& word)
{
    bool found = false;
    // Only string values are searched; numbers, nested arrays and objects never match.
    forEachValue(value, [&](const std::string&, const Json::Value& v) {
        if (v.isString() && v.asString().find(word) != std::string::npos) found = true;
    });
    return found;
}

// Dispatches on the item's name; unknown names and items without a value are ignored. Options
// accumulate over repeated items: sizes and bindings are added, and the flags can only turn on,
// never off.
void readPrintOption(const Json::Value& item, CServicer& s)
{
    const std::string name = jsonfields::text(item, "name");
    const Json::Value* value = jsonfields::member(item, "value");
    if (!value) return;
    if (name == "size") {
        forEachValue(*value, [&](const std::string&, const Json::Value& v) {
            if (v.isString()) s.setPaperSizes.insert(utf8ToWide(v.asString()));
        });
    } else if (name == "double") {
        s.isDuplex = s.isDuplex || anyValueContains(*value, "双面");
    } else if (name == "color") {
        s.isColor = s.isColor || anyValueContains(*value, "彩色");
    } else if (name == "binding") {
        forEachValue(*value, [&](const std::string& key, const Json::Value& v) {
            // A non-string value, or one containing the excluded word, adds no binding. A repeated
            // key replaces the earlier binding and resets its price to unknown.
            if (!v.isString() || v.asString().find("不装订") != std::string::npos) return;
            s.mapBindings[key] = TextPair{key, utf8ToWide(v.asString()), std::nullopt};
        });
    } else if (name == "binding_price") {
        // Prices apply only to bindings read before, so the "no binding" entry never gets one.
        forEachValue(*value, [&](const std::string& key, const Json::Value& v) {
            // binding_price must therefore follow binding in the array. An invalid price here
            // overwrites an earlier valid one with unknown.
            const auto it = s.mapBindings.find(key);
            if (it != s.mapBindings.end()) it->second.nPrice = price(v);
        });
    }
}

void readPriceGroups(const Json::Value& data, const char* groupKey, CServicer& s)
{
    const Json::Value* groups = jsonfields::member(data, groupKey);
    // An absent, non-array or empty list adds no price system under this key, which readConfig's
    // emptiness test relies on.
    if (!groups || !groups->isArray() || groups->empty()) return;
    for (const Json::Value& element : *groups) {
        if (!element.isObject()) continue;
        CPriceGroup group;
        group.nId = smallInt(element, "id");
        group.nMaterialTypeId = smallInt(element, "materiel_type_id");
        group.nWeight = smallInt(element, "m_weight");
        group.nCloudPriceId = smallInt(element, "cloud_price_id");
        group.strMaterialName = wideText(element, "m_name");
        // Every key of CPriceGroup::ruleKeys() gets an entry, an unknown price when the member is
        // missing or invalid.
        for (const char* key : CPriceGroup::ruleKeys()) group.mapRules[key] = price(element, key);
        // Groups without a usable m_weight all land on weight 0.
        s.mapPriceSystems[groupKey].mapGroups[group.nWeight] = std::move(group);  // a later weight wins
    }
}

bool readFreight(const Json::Value& data, CServicer& s)
{
    const Json::Value* freight = jsonfields::member(data, "freight_price");
    // Without a freight_price object the fixed freight keeps the unknown value readMerchant set,
    // and the configuration counts as failed.
    if (!freight || !freight->isObject()) return false;
    s.nFixedFreight = price(*freight, "fixed_freight_amount");
    s.nPickUpFreight = price(*freight, "pick_up_freight_amount");
    const Json::Value* discounts = jsonfields::member(*freight, "freight_discount");
    // The discount list is optional: when it is missing, the freight still counts as read.
    if (!discounts || !discounts->isArray()) return true;
    for (const Json::Value& d : *discounts) {
        const money::Fen amount = price(d, "order_amount");
        const money::Fen reduction = price(d, "discount_amount");
        // An entry with either amount unknown is dropped; for example, order_amount 1000 with
        // discount_amount -1 is skipped.
        if (amount && reduction) s.mapFreightReductions.emplace(*amount, *reduction);  // the first one stays
    }
    return true;
}

}  // namespace

// Reads only the list's fields; options, prices and freight come later from readConfig. Missing
// fields become empty strings or id 0.
CServicer CServicerManager::readMerchant(const Json::Value& e)
{
    CServicer s;
    s.strName = wideText(e, "name");
    s.nId = smallInt(e, "id");
    s.strProvince = wideText(e, "province");
    s.strCity = wideText(e, "city");
    s.strArea = wideText(e, "area");
    s.strAddress = wideText(e, "address");
    s.strLng = jsonfields::textOrNumber(e, "lng");
    s.strLat = jsonfields::textOrNumber(e, "lat");
    const Json::Value* tags = jsonfields::member(e, "tag");
    // Non-string tags are skipped without leaving an empty slot: tags ["A", 5, "B"] give "A/B".
    if (tags && tags->isArray()) {
        for (const Json::Value& tag : *tags) {
            if (!tag.isString()) continue;
            if (!s.strTags.empty()) s.strTags += u"/";
            s.strTags += utf8ToWide(tag.asString());
        }
    }
    // Built even with no tags, so the bracket text then directly follows the name.
    s.strDisplay = s.strName + u"（支持" + s.strTags + u"）";
    // No freight until the configuration gives it: such a merchant's price stays unknown.
    s.nFixedFreight = std::nullopt;
    s.nPickUpFreight = std::nullopt;
    return s;
}

std::string makePriceKey(bool colour, int paperSize, bool duplex)
{
    // Codes other than 2, 3 and 4 fall to A4: (true, 3, false) gives "color_8k_s", and (false, 7,
    // true) gives "mono_a4_d".
    const char* size = paperSize == 2 ? "_a3" : paperSize == 3 ? "_8k" : paperSize == 4 ? "_16k" : "_a4";
    return std::string(colour ? "color" : "mono") + size + (duplex ? "_d" : "_s");
}

CServicerManager::CServicerManager(std::string baseUrl)
    : m_baseUrl(baseUrl.empty() ? ConfigMgr::instance()->getHttpsServer() : std::move(baseUrl))
{
}

void CServicerManager::setQuery(const std::string& token, std::string userId, const AddressInfo* address)
{
    m_token = token;
    m_userId = std::move(userId);
    // A null address resets to an empty AddressInfo, so the requests then send empty province,
    // city, area and address.
    m_address = address ? *address : AddressInfo{};
}

bool CServicerManager::getMerchantList()
{
    const std::map<std::string, std::string> params = {
        {"token", m_token},
        {"province", wideToUtf8(m_address.strProvince)},
        {"city", wideToUtf8(m_address.strCity)},
        {"area", wideToUtf8(m_address.strArea)},
        {"address", wideToUtf8(m_address.strAddress)},
    };
    // One budget built from m_limits gives the list request its timeout and later hands out the
    // per-merchant timeouts.
    const RequestBudget budget("merchants", m_limits);
    const Json::Value rsp = callApi(m_baseUrl, kMerchantList, params, "get", budget.next_timeout_ms());
    // A failed reply returns before m_servicers is touched.
    if (CHECK_API_REPLY(rsp, false) != ApiReply::Ok) return false;
    std::vector<CServicer> servicers;
    const Json::Value* data = jsonfields::member(rsp, "data");
    if (data && data->isArray()) {
        budget.each(data->size(), [&](size_t i, int timeoutMs) {
            const Json::Value& entry = (*data)[static_cast<Json::ArrayIndex>(i)];
            if (!entry.isObject()) return;
            // getConfig's result is ignored: a merchant whose configuration failed part-way keeps
            // whatever was read before the failure.
            CServicer s = readMerchant(entry);
            // Listed whatever its configuration gave, also when there was no time left to ask.
            if (timeoutMs > 0) getConfig(s, timeoutMs);
            servicers.push_back(std::move(s));
        });
    }
    // The list is swapped in whole; a reply whose data is not an array empties it.
    m_servicers = std::move(servicers);
    return true;
}

bool CServicerManager::getConfig(CServicer& servicer) const
{
    // Uses the fixed kTimeoutMs, independent of any load budget.
    return getConfig(servicer, kTimeoutMs);
}

bool CServicerManager::getConfig(CServicer& servicer, int timeoutMs) const
{
    // merchant_id goes through a uint32_t cast, so an nId of -1 is sent as 4294967295.
    const std::map<std::string, std::string> params = {
        {"token", m_token},
        {"user_id", m_userId},
        {"merchant_id", uintToString(static_cast<uint32_t>(servicer.nId))},
        {"province", wideToUtf8(m_address.strProvince)},
        {"city", wideToUtf8(m_address.strCity)},
        {"area", wideToUtf8(m_address.strArea)},
        {"address", wideToUtf8(m_address.strAddress)},
    };
    const Json::Value rsp = callApi(m_baseUrl, kGetConfig, params, "get", timeoutMs);
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return false;
    // readConfig returns false unless this data holds merchant_info.print_config.
    return readConfig(rsp["data"], servicer);
}

bool CServicerManager::readConfig(const Json::Value& data, CServicer& servicer)
{
    const Json::Value* info = jsonfields::member(data, "merchant_info");
    const Json::Value* options = info ? jsonfields::member(*info, "print_config") : nullptr;
    // A present print_config that is neither an array nor null, such as an object, passes this
    // test but adds no options.
    if (!options || options->isNull()) return false;
    if (options->isArray())
        for (const Json::Value& item : *options) readPrintOption(item, servicer);
    // Each group key fills its own price system; a configuration with only one of them still
    // succeeds.
    readPriceGroups(data, CServicer::kSchoolVipPrice, servicer);
    readPriceGroups(data, CServicer::kPriceRule, servicer);
    // Freight is read only once some price group exists, so a merchant without prices also keeps
    // unknown freight.
    if (servicer.mapPriceSystems.empty()) return false;
    return readFreight(data, servicer);
}
