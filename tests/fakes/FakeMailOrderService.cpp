/*
 * Serves the mail-order endpoints from in-memory state guarded by one mutex: the address book, the
 * account list, the merchant list and a map of price configurations per merchant, built by the
 * helpers below. Every handler takes the mutex, then serves a queued bad reply or refuses a
 * request without a token, and only after that reads or edits the state. chargeOrder prices a
 * balance order from the same configurations through orderPrice: printing by price-group key,
 * freight after reductions, and binding per copy. It then deducts that price from the named
 * account, so tests can check balances after an order.
 */
#include "FakeMailOrderService.h"

#include <algorithm>
#include <cstdlib>

namespace fakes {

namespace {

// One print option as {"name": name, "value": [texts]}; the list may be empty.
Json::Value option(const std::string& name, std::initializer_list<const char*> values)
{
    Json::Value item;
    item["name"] = name;
    item["value"] = Json::Value(Json::arrayValue);
    for (const char* v : values) item["value"].append(v);
    return item;
}

// A price group: ids, material and the sixteen unit prices as texts (mono base, colour x4,
// A3 and 8K x2, duplex x1.8 per sheet side rounded).
Json::Value priceGroup(int id, int cloudPriceId, int materialTypeId, int weight, const std::string& material, int base)
{
    Json::Value g;
    g["id"] = id;
    g["cloud_price_id"] = cloudPriceId;
    g["materiel_type_id"] = materialTypeId;
    g["m_weight"] = weight;
    g["m_name"] = material;
    g["p_name"] = material + "打印";
    // The keys use lower-case sizes, and orderPrice lowercases the client's size ("A4" becomes
    // "a4") so the two match.
    const std::pair<const char*, int> sizes[] = {{"a4", 1}, {"a3", 2}, {"8k", 2}, {"16k", 1}};
    for (const char* colour : {"mono", "color"}) {
        for (const auto& [size, sizeFactor] : sizes) {
            const int single = base * sizeFactor * (std::string(colour) == "color" ? 4 : 1);
            g[std::string(colour) + "_" + size + "_s"] = std::to_string(single);
            // Integer division truncates. With base 8, mono A4 single is "8" and double is "14"
            // (72/5). Colour A3 single is 8*2*4 = 64 and double is 115 (576/5).
            g[std::string(colour) + "_" + size + "_d"] = std::to_string(single * 9 / 5);
        }
    }
    return g;
}

// Photo paper prices only the six-inch size, under the c6 keys.
Json::Value photoGroup(int id, int cloudPriceId, int base)
{
    Json::Value g;
    g["id"] = id;
    g["cloud_price_id"] = cloudPriceId;
    g["materiel_type_id"] = 4;
    g["m_weight"] = 200;
    g["m_name"] = "相片纸";
    g["p_name"] = "照片打印";
    // Only single-sided c6 keys exist here, so a key such as "mono_c6_d" reads as null, number()
    // makes it 0, and that print is priced at zero.
    g["mono_c6_s"] = std::to_string(base);
    g["color_c6_s"] = std::to_string(base * 2);
    return g;
}

Json::Value paperMaterials(std::initializer_list<std::tuple<const char*, int, const char*>> entries)
{
    Json::Value item;
    item["name"] = "paper_material";
    for (const auto& [size, id, name] : entries) {
        Json::Value m;
        m["id"] = id;
        m["name"] = name;
        // The materials are keyed by size text, and append creates each array on first use, so a
        // size given twice collects two materials.
        item["value"][size].append(m);
    }
    return item;
}

Json::Value freight(int fixed, std::initializer_list<std::pair<int, int>> reductions)
{
    Json::Value f;
    f["fixed_freight_amount"] = fixed;
    // Pick-up freight is always 0; only the fixed amount and the reductions vary between
    // merchants.
    f["pick_up_freight_amount"] = 0;
    f["freight_discount"] = Json::Value(Json::arrayValue);
    for (const auto& [order, discount] : reductions) {
        Json::Value d;
        d["order_amount"] = order;
        d["discount_amount"] = discount;
        f["freight_discount"].append(d);
    }
    return f;
}

Json::Value merchantInfo(int id, const std::string& name, std::vector<Json::Value> options)
{
    Json::Value info;
    info["id"] = id;
    info["name"] = name;
    info["print_config"] = Json::Value(Json::arrayValue);
    for (auto& o : options) info["print_config"].append(std::move(o));
    return info;
}

Json::Value addressJson(const FakeAddress& a)
{
    Json::Value v;
    v["id"] = a.id;
    v["name"] = a.name;
    v["mobile"] = a.mobile;
    v["province"] = a.province;
    v["city"] = a.city;
    v["area"] = a.area;
    v["address"] = a.address;
    // The default flag is written as the int 0 or 1, as FakeAddress holds it, not as a JSON
    // boolean.
    v["default"] = a.isDefault;
    return v;
}

std::string member(const Json::Value& body, const char* key)
{
    // Only string members count: a body sending merchant_id 101 as a JSON number reads as "", so
    // every lookup keyed on it fails.
    const Json::Value& v = body.isObject() ? body[key] : Json::Value::nullSingleton();
    return v.isString() ? v.asString() : "";
}

int64_t number(const Json::Value& v)
{
    if (v.isIntegral()) return v.asInt64();
    // atoll reads a leading number: "12abc" gives 12 and "abc" gives 0. Null, bool, array and
    // object values also give 0.
    return v.isString() ? std::atoll(v.asCString()) : 0;
}

// The price group with that cloud price id, in either group list.
const Json::Value* groupOf(const Json::Value& config, const std::string& cloudPriceId)
{
    // The VIP list is searched first, so an id present in both lists resolves to the school VIP
    // group. Ids are compared as decimal text, so 901 and "901" both match "901".
    for (const char* list : {"school_vip_price", "price_rule"})
        for (const Json::Value& g : config[list])
            if (std::to_string(number(g["cloud_price_id"])) == cloudPriceId) return &g;
    return nullptr;
}

int64_t bindingPrice(const Json::Value& config)
{
    // Takes the first positive entry of the binding_price option. The full config ("0", "300",
    // "500") gives 300, Beijing ("0", "100") gives 100, and a merchant without the option gives 0.
    for (const Json::Value& o : config["merchant_info"]["print_config"])
        if (o["name"].asString() == "binding_price")
            for (const Json::Value& p : o["value"])
                if (number(p) > 0) return number(p);
    return 0;
}

// The merchant's fixed freight, lowered by the first reduction the printing reaches; -1 when it has none.
int64_t freightFor(const Json::Value& config, int64_t printing)
{
    const Json::Value& f = config["freight_price"];
    // Without a freight_price object the order cannot be priced, which is how noFreightConfig
    // orders end up taking nothing.
    if (!f.isObject()) return -1;
    const int64_t fixed = number(f["fixed_freight_amount"]);
    std::vector<std::pair<int64_t, int64_t>> reductions;
    for (const Json::Value& d : f["freight_discount"]) reductions.emplace_back(number(d["order_amount"]), number(d["discount_amount"]));
    // Ascending order by threshold means the smallest reachable threshold wins. For the full
    // merchant (fixed 1000; 2000→500, 5000→800), printing 1500 pays 1000, 2500 pays 500, and 6000
    // also pays 500. A discount above the fixed amount is skipped.
    std::sort(reductions.begin(), reductions.end());
    for (const auto& [order, discount] : reductions)
        if (order <= printing && discount <= fixed) return fixed - discount;
    return fixed;
}

// The order's price as the service reckons it; -1 when it cannot.
int64_t orderPrice(const Json::Value& config, const Json::Value& body)
{
    const Json::Value* group = groupOf(config, member(body, "cloudPriceId"));
    // Only the first entry of print_file is priced; any further files add nothing.
    const Json::Value& file = body["print_file"][0];
    if (!group || !file.isObject()) return -1;
    std::string size = member(file, "size");
    std::transform(size.begin(), size.end(), size.begin(), [](unsigned char c) { return std::tolower(c); });
    // For example, color "1", double "1" and size "A3" give "color_a3_d". Any other color or
    // double value picks mono or single.
    const std::string key = std::string(member(file, "color") == "1" ? "color" : "mono") + "_" + size + "_" +
                            (member(file, "double") == "1" ? "d" : "s");
    const int64_t copies = number(file["share"]);
    // A key missing from the group, or a missing one_page or share, reads as 0 and makes printing
    // 0.
    const int64_t printing = number((*group)[key]) * number(file["one_page"]) * copies;
    const int64_t freight = freightFor(config, printing);
    if (freight < 0) return -1;
    const int64_t binding = member(file, "binding") == "1" ? bindingPrice(config) * copies : 0;
    // Example: group 801 (base 10), mono A4 single, one_page 3, share 2 gives printing 60. Freight
    // is 1000, since 60 is below 2000. Binding "1" adds 300*2 = 600, for a total of 1660.
    return freight + printing + binding;
}

}  // namespace

FakeMailOrderService::FakeMailOrderService(FakeHttpServer& server)
    : m_addresses(sampleAddresses()), m_accounts(sampleAccounts()), m_merchants(sampleMerchants()), m_paths(server)
{
    // The configurations are filled before any route is registered, so no request can see an empty
    // map.
    m_configs[kFullMerchant] = fullConfig();
    m_configs[kNoFreightMerchant] = noFreightConfig();
    m_configs[kBeijingMerchant] = beijingConfig();
    // Each path is paired with the handler that serves it; every handler is a member taking the
    // recorded request.
    const std::pair<const char*, Reply (FakeMailOrderService::*)(const RecordedRequest&)> routes[] = {
        {kAddressList, &FakeMailOrderService::addressList},   {kAddAddress, &FakeMailOrderService::addAddress},
        {kModifyAddress, &FakeMailOrderService::modifyAddress}, {kRemoveAddress, &FakeMailOrderService::removeAddress},
        {kCompanyList, &FakeMailOrderService::companyList},   {kMerchantList, &FakeMailOrderService::merchantList},
        {kGetConfig, &FakeMailOrderService::getConfig},
    };
    // The init-capture copies method because a C++17 lambda cannot capture a structured binding
    // directly.
    for (const auto& [path, method] : routes)
        m_paths.handle(path, [this, method = method](const RecordedRequest& r) { return (this->*method)(r); });
}

std::vector<FakeAddress> FakeMailOrderService::sampleAddresses()
{
    // Ids 1 and 2. The second entry is the default address.
    return {
        {1, "张三", "13800000001", "北京市", "市辖区", "海淀区", "中关村大街1号", 0},
        {2, "李四", "13900000002", "上海市", "市辖区", "浦东新区", "世纪大道100号", 1},
    };
}

Json::Value FakeMailOrderService::sampleAccounts()
{
    Json::Value list(Json::arrayValue);
    // company_id 0 is the personal account. Amounts are in fen, the unit balanceOf reports and
    // chargeOrder deducts.
    const std::tuple<int, const char*, int> accounts[] = {
        {0, "个人账户", 5000}, {31, "启明教育集团", 1200000}, {32, "城南文印社", 100}};
    for (const auto& [id, name, amount] : accounts) {
        Json::Value a;
        a["company_id"] = id;
        a["company_name"] = name;
        a["amount"] = amount;
        list.append(a);
    }
    return list;
}

Json::Value FakeMailOrderService::sampleMerchants()
{
    Json::Value list(Json::arrayValue);
    const std::tuple<int, const char*, std::vector<const char*>, const char*> merchants[] = {
        {kFullMerchant, "城东快印", {"彩印", "装订"}, ""},
        {kNoFreightMerchant, "西城图文", {"黑白"}, ""},
        {kBeijingMerchant, "海淀校园印务", {}, "北京市"},
    };
    for (const auto& [id, name, tags, only] : merchants) {
        Json::Value m;
        m["id"] = id;
        m["name"] = name;
        m["province"] = "北京市";
        m["city"] = "市辖区";
        m["area"] = "朝阳区";
        m["address"] = "建国路" + std::to_string(id) + "号";
        m["lng"] = "116.46";
        m["lat"] = "39.91";
        m["tag"] = Json::Value(Json::arrayValue);
        for (const char* t : tags) m["tag"].append(t);
        // Only the Beijing entry has a non-empty limit, so only it gets a "provinces" array. The
        // others lack the member, and merchantList shows them for every province.
        if (*only) m["provinces"].append(only);
        list.append(m);
    }
    return list;
}

Json::Value FakeMailOrderService::fullConfig()
{
    Json::Value paperMaterial;
    // append returns the new element, so ["id"] sets it and [0]["name"] later fills that same
    // element. The result has paperMaterials' layout: A4 and A3 get id 1, 8K and 16K get id 2.
    for (const char* size : {"A4", "A3"}) paperMaterial[size].append(Json::Value(Json::objectValue))["id"] = 1;
    for (const char* size : {"8K", "16K"}) paperMaterial[size].append(Json::Value(Json::objectValue))["id"] = 2;
    for (const char* size : {"A4", "A3"}) paperMaterial[size][0]["name"] = "70g复印纸";
    for (const char* size : {"8K", "16K"}) paperMaterial[size][0]["name"] = "60g试卷纸";
    Json::Value materialOption;
    materialOption["name"] = "paper_material";
    materialOption["value"] = paperMaterial;

    Json::Value data;
    data["merchant_info"] = merchantInfo(kFullMerchant, "城东快印",
                                         {option("size", {"A4", "A3", "8K", "16K"}), option("double", {"单面", "双面"}),
                                          option("color", {"黑白", "彩色"}),
                                          option("binding", {"不装订", "骑马钉", "胶装"}),
                                          option("binding_price", {"0", "300", "500"}), materialOption});
    // cloudPriceId "901" picks the VIP group (base 8); "801" (base 10) and "802" (base 6) pick the
    // normal rules.
    data["school_vip_price"].append(priceGroup(11, 901, 1, 70, "70g复印纸", 8));
    data["price_rule"].append(priceGroup(21, 801, 1, 70, "70g复印纸", 10));
    data["price_rule"].append(priceGroup(22, 802, 2, 60, "60g试卷纸", 6));
    data["freight_price"] = freight(1000, {{2000, 500}, {5000, 800}});
    return data;
}

Json::Value FakeMailOrderService::noFreightConfig()
{
    Json::Value data;
    data["merchant_info"] = merchantInfo(kNoFreightMerchant, "西城图文",
                                         {option("size", {"A4", "A3"}), option("double", {"单面"}), option("color", {"黑白"}),
                                          option("binding", {"不装订"}),
                                          paperMaterials({{"A4", 1, "70g复印纸"}, {"A3", 1, "70g复印纸"}})});
    // No freight_price is set, so orderPrice returns -1 for this merchant and chargeOrder takes
    // nothing.
    data["price_rule"].append(priceGroup(31, 803, 1, 70, "70g复印纸", 9));
    return data;
}

Json::Value FakeMailOrderService::beijingConfig()
{
    Json::Value data;
    data["merchant_info"] = merchantInfo(kBeijingMerchant, "海淀校园印务",
                                         {option("size", {"A4", "16K", "6寸照片"}), option("double", {"单面", "双面"}),
                                          option("color", {"黑白"}), option("binding", {"不装订", "订书钉"}),
                                          option("binding_price", {"0", "100"}),
                                          paperMaterials({{"A4", 1, "70g复印纸"}, {"16K", 2, "60g试卷纸"},
                                                          {"6寸照片", 4, "相片纸"}})});
    data["price_rule"].append(priceGroup(41, 804, 1, 70, "70g复印纸", 7));
    data["price_rule"].append(priceGroup(42, 805, 2, 60, "60g试卷纸", 5));
    data["price_rule"].append(photoGroup(43, 806, 80));
    // A flat 600 without reductions: every priced order of this merchant pays exactly 600 freight.
    data["freight_price"] = freight(600, {});
    return data;
}

void FakeMailOrderService::setAddresses(std::vector<FakeAddress> addresses)
{
    std::lock_guard lock(m_mutex);
    // Replacing the book does not reset m_nextId, so later adds still count on from where they
    // were.
    m_addresses = std::move(addresses);
}

std::vector<FakeAddress> FakeMailOrderService::addresses() const
{
    std::lock_guard lock(m_mutex);
    return m_addresses;
}

void FakeMailOrderService::setAccounts(Json::Value companyInfo)
{
    std::lock_guard lock(m_mutex);
    m_accounts = std::move(companyInfo);
}

bool FakeMailOrderService::chargeOrder(const Json::Value& body)
{
    std::lock_guard lock(m_mutex);
    // merchant_id must be a numeric string. An unknown or non-string id finds no config and
    // returns true. Merchants made by setMerchantCopies live only in getConfig, not in m_configs,
    // so their orders take nothing.
    const auto config = m_configs.find(std::atoi(member(body, "merchant_id").c_str()));
    const int64_t price = config == m_configs.end() ? -1 : orderPrice(config->second, body);
    if (price < 0) return true;  // not priced here: nothing to take
    for (Json::Value& a : m_accounts) {
        // Accounts are matched by decimal text, so the body must send company_id as a string such
        // as "31".
        if (std::to_string(number(a["company_id"])) != member(body, "company_id")) continue;
        // A short balance, such as 100 against a price of 1660, refuses and leaves the account
        // unchanged. When no account matches, the loop ends and the method returns false.
        if (number(a["amount"]) < price) return false;
        // The new balance is stored as Int64, whichever type the amount had before.
        a["amount"] = Json::Int64(number(a["amount"]) - price);
        return true;
    }
    return false;
}

int64_t FakeMailOrderService::balanceOf(int companyId) const
{
    std::lock_guard lock(m_mutex);
    for (const Json::Value& a : m_accounts)
        if (number(a["company_id"]) == companyId) return number(a["amount"]);
    return -1;
}

void FakeMailOrderService::setMerchants(Json::Value merchants)
{
    std::lock_guard lock(m_mutex);
    m_merchants = std::move(merchants);
}

void FakeMailOrderService::setConfig(int merchantId, Json::Value data)
{
    std::lock_guard lock(m_mutex);
    m_configs[merchantId] = std::move(data);
}

void FakeMailOrderService::setMerchantCopies(int count)
{
    // Only what a list entry needs, so thousands fit in one reply.
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value m;
        m["id"] = kFirstCopy + i;
        m["name"] = "m" + std::to_string(i);
        list.append(std::move(m));
    }
    std::lock_guard lock(m_mutex);
    m_merchants = std::move(list);
    m_copies = count;
}

void FakeMailOrderService::setMerchantListDelay(const std::string& province, std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    // Keyed by the exact province text of the request parameter. An empty text is a key too.
    m_listDelays[province] = delay;
}

void FakeMailOrderService::queueBadReplies(const std::string& path, std::vector<Reply> replies)
{
    std::lock_guard lock(m_mutex);
    // Replies are appended to any queue already waiting for that path. Handlers look the queue up
    // by their own k-path constant.
    for (auto& r : replies) m_bad[path].push_back(std::move(r));
}

// The caller already holds m_mutex. Queued replies come before the token check, so even a request
// without a token receives them.
bool FakeMailOrderService::takeBadReply(const std::string& path, const RecordedRequest& r, Reply& reply)
{
    auto it = m_bad.find(path);
    if (it != m_bad.end() && !it->second.empty()) {
        reply = std::move(it->second.front());
        it->second.pop_front();
        return true;
    }
    // An absent or empty token parameter gets a 401 refusal, before any state is read.
    if (r.param("token").empty()) {
        reply = Reply::refused(401, "请先登录");
        return true;
    }
    return false;
}

Reply FakeMailOrderService::addressList(const RecordedRequest& r)
{
    std::lock_guard lock(m_mutex);
    Reply bad;
    if (takeBadReply(kAddressList, r, bad)) return bad;
    Json::Value data(Json::arrayValue);
    for (const auto& a : m_addresses) data.append(addressJson(a));
    return Reply::ok(data);
}

bool FakeMailOrderService::readAddress(const Json::Value& body, FakeAddress& a)
{
    a.name = member(body, "name");
    a.mobile = member(body, "mobile");
    a.province = member(body, "province");
    a.city = member(body, "city");
    a.area = member(body, "area");
    a.address = member(body, "address");
    // Only the string "1" makes the address the default; a number or true counts as not default.
    a.isDefault = member(body, "default") == "1" ? 1 : 0;
    // All six texts are required. The id is never read from the body, so callers set it
    // themselves.
    for (const std::string* s : {&a.name, &a.mobile, &a.province, &a.city, &a.area, &a.address})
        if (s->empty()) return false;
    return true;
}

void FakeMailOrderService::keepOneDefault(int id)
{
    // Clears every other entry, so after the call at most the given id stays default.
    for (auto& a : m_addresses)
        if (a.id != id) a.isDefault = 0;
}

Reply FakeMailOrderService::addAddress(const RecordedRequest& r)
{
    std::lock_guard lock(m_mutex);
    Reply bad;
    if (takeBadReply(kAddAddress, r, bad)) return bad;
    FakeAddress a;
    if (!readAddress(r.json(), a)) return Reply::refused(1, "收货信息不完整");
    // New ids run from 101 upward, one per add, and are not reused after a removal.
    a.id = ++m_nextId;
    m_addresses.push_back(a);
    // Adding a non-default address leaves the current default in place.
    if (a.isDefault) keepOneDefault(a.id);
    Json::Value data;
    data["id"] = a.id;
    return Reply::ok(data);
}

Reply FakeMailOrderService::modifyAddress(const RecordedRequest& r)
{
    std::lock_guard lock(m_mutex);
    Reply bad;
    if (takeBadReply(kModifyAddress, r, bad)) return bad;
    const Json::Value body = r.json();
    FakeAddress edited;
    if (!readAddress(body, edited)) return Reply::refused(1, "收货信息不完整");
    // A numeric id reads as "" and matches nothing, so the handler answers refusal 2.
    const std::string id = member(body, "id");
    auto it = std::find_if(m_addresses.begin(), m_addresses.end(), [&](const auto& a) { return std::to_string(a.id) == id; });
    if (it == m_addresses.end()) return Reply::refused(2, "收货地址不存在");
    // The stored id is kept while every other field is replaced, so modifying the default with
    // default "0" leaves the book with no default.
    edited.id = it->id;
    *it = edited;
    if (edited.isDefault) keepOneDefault(edited.id);
    return Reply::ok();
}

Reply FakeMailOrderService::removeAddress(const RecordedRequest& r)
{
    std::lock_guard lock(m_mutex);
    Reply bad;
    if (takeBadReply(kRemoveAddress, r, bad)) return bad;
    const std::string id = member(r.json(), "id");
    auto it = std::find_if(m_addresses.begin(), m_addresses.end(), [&](const auto& a) { return std::to_string(a.id) == id; });
    if (it == m_addresses.end()) return Reply::refused(2, "收货地址不存在");
    // No other address is made default when the default one is removed.
    m_addresses.erase(it);
    return Reply::ok();
}

Reply FakeMailOrderService::companyList(const RecordedRequest& r)
{
    std::lock_guard lock(m_mutex);
    Reply bad;
    if (takeBadReply(kCompanyList, r, bad)) return bad;
    Json::Value data;
    // The whole account list is returned, including balances already lowered by chargeOrder.
    data["company_info"] = m_accounts;
    return Reply::ok(data);
}

Reply FakeMailOrderService::merchantList(const RecordedRequest& r)
{
    std::lock_guard lock(m_mutex);
    Reply bad;
    if (takeBadReply(kMerchantList, r, bad)) return bad;
    const std::string province = r.param("province");
    Json::Value data(Json::arrayValue);
    for (const Json::Value& m : m_merchants) {
        const Json::Value& only = m.isObject() ? m["provinces"] : Json::Value::nullSingleton();
        // An entry without a provinces array delivers everywhere, an empty array delivers nowhere,
        // and a non-object entry always passes.
        bool delivers = !only.isArray();
        for (const Json::Value& p : only) delivers = delivers || (p.isString() && p.asString() == province);
        if (delivers) data.append(m);
    }
    Reply reply = Reply::ok(data);
    const auto delay = m_listDelays.find(province);
    // The delay is applied only when the request's province exactly matches a key set by
    // setMerchantListDelay.
    if (delay != m_listDelays.end()) reply.after(delay->second);
    return reply;
}

Reply FakeMailOrderService::getConfig(const RecordedRequest& r)
{
    std::lock_guard lock(m_mutex);
    Reply bad;
    if (takeBadReply(kGetConfig, r, bad)) return bad;
    const int id = std::atoi(r.param("merchant_id").c_str());
    // Copies are checked first, so within their id range they win over a config set by setConfig.
    if (id >= kFirstCopy && id - kFirstCopy < m_copies) return Reply::ok(fullConfig());
    const auto it = m_configs.find(id);
    if (it == m_configs.end()) return Reply::refused(3, "商家不存在");
    return Reply::ok(it->second);
}

}  // namespace fakes
