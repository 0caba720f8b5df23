/*
 * Builds the list of print providers for one address from server replies. fetch asks for the
 * merchant list, then each merchant's configuration within a request budget. The read helpers turn
 * that JSON into ServicerFields, reading options before price rules. load runs fetch off the GUI
 * thread and drops replies that a newer load has made stale. adopt then fills in failed
 * configurations from a cache kept per address key and builds Servicer children from the records.
 */
#include "ServicerList.h"

#include "BackgroundCall.h"
#include "httpapi.h"
#include "platform/JsonFields.h"

namespace {

QString qtext(const Json::Value& v, const char* key)
{
    return QString::fromStdString(jsonfields::text(v, key));
}

// Integral JSON numbers within int range; anything else 0.
int qint(const Json::Value& v, const char* key)
{
    const Json::Value* m = jsonfields::member(v, key);
    if (!m || !m->isNumeric()) return 0;
    const auto n = jsonfields::wholeNumber(*m);
    // The range check keeps a value such as 3000000000 from wrapping into a negative int; it
    // yields 0 instead.
    return n && *n >= INT32_MIN && *n <= INT32_MAX ? static_cast<int>(*n) : 0;
}

// A decimal integer held in a text; 0 for anything else.
int decimalText(const Json::Value& v)
{
    // Only strings are read, so a JSON number 12 gives 0 here while qint would give 12.
    if (!v.isString()) return 0;
    const auto n = jsonfields::wholeNumber(v);
    return n && *n >= INT32_MIN && *n <= INT32_MAX ? static_cast<int>(*n) : 0;
}

void appendStrings(const Json::Value& item, QVector<QString>& out)
{
    const Json::Value* values = jsonfields::member(item, "value");
    if (!values || !values->isArray()) return;
    // A non-string entry still takes its place as an empty string, so positions match the server's
    // array.
    for (const Json::Value& v : *values) out.append(v.isString() ? QString::fromStdString(v.asString()) : QString());
}

void readPaperMaterials(const Json::Value& item, ServicerFields& s)
{
    const Json::Value* value = jsonfields::member(item, "value");
    if (!value || !value->isObject()) return;
    // Each member name is a size; a size whose materials are not an array is still inserted, with
    // an empty list.
    for (const std::string& size : value->getMemberNames()) {
        QVector<PaperMaterial> list;
        const Json::Value& materials = (*value)[size];
        if (materials.isArray())
            for (const Json::Value& m : materials) list.append({qint(m, "id"), qtext(m, "name")});
        s.paper_materials.insert(QString::fromStdString(size), list);
    }
}

void readOption(const Json::Value& item, ServicerFields& s)
{
    const Json::Value* name = jsonfields::member(item, "name");
    if (!name || !name->isString()) return;
    const std::string n = name->asString();
    // Unknown names are ignored; the lists are appended to, so two items with the same name add
    // up.
    if (n == "color") appendStrings(item, s.colors);
    else if (n == "size") appendStrings(item, s.sizes);
    else if (n == "double") appendStrings(item, s.duplexes);
    else if (n == "binding") appendStrings(item, s.bindings);
    else if (n == "binding_price") {
        const Json::Value* values = jsonfields::member(item, "value");
        // Each entry goes through decimalText, so a malformed price is kept as 0 and later prices
        // keep their positions.
        if (values && values->isArray())
            for (const Json::Value& v : *values) s.binding_prices.append(decimalText(v));
    } else if (n == "paper_material") readPaperMaterials(item, s);
}

PriceRule readRule(const Json::Value& r, const ServicerFields& s)
{
    PriceRule rule;
    rule.id = qint(r, "id");
    rule.cloud_price_id = qint(r, "cloud_price_id");
    rule.materiel_type_id = qint(r, "materiel_type_id");
    rule.p_name = qtext(r, "p_name");
    rule.m_name = qtext(r, "m_name");
    rule.m_weight = qint(r, "m_weight");
    // Sizes come from what s already holds, so options must be read into s before rules, as
    // read_config does.
    for (const QString& sizeText : s.sizes_of_material(rule.materiel_type_id)) {
        // A label is lowercased, so "A4" gives keys mono_a4_s, mono_a4_d, color_a4_s and
        // color_a4_d; the one special label maps to c6.
        const QString size = sizeText == QStringLiteral("6寸照片") ? QStringLiteral("c6") : sizeText.toLower();
        for (const char* key : {"mono_%1_s", "mono_%1_d", "color_%1_s", "color_%1_d"}) {
            const QString k = QString::fromLatin1(key).arg(size);
            const Json::Value* v = jsonfields::member(r, k.toUtf8().constData());
            const int price = v ? decimalText(*v) : 0;
            // Missing keys, non-string values and prices below 1 are left out, so an absent key
            // means no price for that combination.
            if (price >= 1) rule.prices.insert(k, price);
        }
    }
    return rule;
}

// A provider's options and prices from an earlier configuration; what the merchant list said stays.
void takeConfiguration(const ServicerFields& from, ServicerFields& to)
{
    // Name, id, address and tags of the target are not touched.
    to.colors = from.colors;
    to.sizes = from.sizes;
    to.duplexes = from.duplexes;
    to.bindings = from.bindings;
    to.paper_materials = from.paper_materials;
    to.binding_prices = from.binding_prices;
    to.price_rules = from.price_rules;
    to.fixed_freight = from.fixed_freight;
    to.configured = true;
}

std::string addressKey(const AddressRecord& a)
{
    // The newline separator keeps ("ab", "c") and ("a", "bc") apart as keys.
    return a.province + '\n' + a.city + '\n' + a.area + '\n' + a.address;
}

std::map<std::string, std::string> addressParams(const std::string& token, const AddressRecord& a)
{
    return {{"token", token}, {"province", a.province}, {"city", a.city}, {"area", a.area}, {"address", a.address}};
}

}  // namespace

ServicerList::ServicerList(QObject* parent) : QObject(parent) {}

ServicerList::~ServicerList() = default;

void ServicerList::set(const QString& t, const QString& uid, const Address& a)
{
    token = t;
    user_id = uid;
    address.copy(a);
}

Servicer* ServicerList::at(int index) const
{
    return index >= 0 && index < servicers.size() ? servicers[index] : nullptr;
}

QStringList ServicerList::names() const
{
    QStringList list;
    for (const Servicer* s : servicers) list << s->name;
    return list;
}

ServicerFields ServicerList::read_merchant(const Json::Value& e)
{
    ServicerFields s;
    s.name = qtext(e, "name");
    s.id = qint(e, "id");
    s.province = qtext(e, "province");
    s.city = qtext(e, "city");
    s.area = qtext(e, "area");
    s.address = qtext(e, "address");
    QStringList tags;
    const Json::Value* tag = jsonfields::member(e, "tag");
    if (tag && tag->isArray())
        for (const Json::Value& t : *tag) tags << (t.isString() ? QString::fromStdString(t.asString()) : QString());
    s.tags = tags.join(QLatin1Char('/'));
    // For name "X" and tags ["A","B"], tags is "A/B" and the display name wraps it after "X".
    s.display_name = s.name + QStringLiteral("（支持") + s.tags + QStringLiteral("）");
    return s;
}

bool ServicerList::read_config(const Json::Value& reply, ServicerFields& s)
{
    const auto code = jsonfields::member(reply, "code");
    if (!code || !code->isNumeric() || qint(reply, "code") != 0) return false;
    const Json::Value* data = jsonfields::member(reply, "data");
    const Json::Value* info = data ? jsonfields::member(*data, "merchant_info") : nullptr;
    const Json::Value* options = info ? jsonfields::member(*info, "print_config") : nullptr;
    const Json::Value* rules = data ? jsonfields::member(*data, "price_rule") : nullptr;
    // Every failing check returns before s is written, so a rejected reply leaves the record
    // untouched.
    if (!options || !rules) return false;
    if (options->isArray())
        for (const Json::Value& item : *options) readOption(item, s);
    if (rules->isArray())
        for (const Json::Value& r : *rules) {
            const PriceRule rule = readRule(r, s);
            // Rules are keyed by material id; a later rule with the same id replaces the earlier
            // one.
            s.price_rules.insert(rule.materiel_type_id, rule);
        }
    const Json::Value* freight = jsonfields::member(*data, "freight_price");
    // A reply without freight_price gives a freight of 0.
    s.fixed_freight = freight ? qint(*freight, "fixed_freight_amount") : 0;
    s.configured = true;
    return true;
}

RequestBudget::Limits ServicerList::load_limits(int timeout_ms)
{
    return {kMaxMerchants, kLoadDeadline, timeout_ms, {}};
}

std::optional<std::vector<ServicerFields>> ServicerList::fetch(const std::string& base_url, const std::string& token,
                                                               const std::string& user_id, const AddressRecord& address,
                                                               const RequestBudget::Limits& limits)
{
    const RequestBudget budget("merchants", limits);
    const auto params = addressParams(token, address);
    const Json::Value rsp = callApi(base_url, kMerchantList, params, "get", budget.next_timeout_ms());
    // A failed list request gives nullopt, which load reports as done(false) while keeping the
    // earlier providers.
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return std::nullopt;
    std::vector<ServicerFields> result;
    const Json::Value& data = rsp["data"];
    // A non-array data is a successful empty list, and adopt then replaces all providers with
    // none.
    if (!data.isArray()) return result;
    // The configuration request sends the address parameters plus user_id and merchant_id;
    // merchant_id is overwritten for each merchant.
    auto configParams = params;
    configParams["user_id"] = user_id;
    budget.each(data.size(), [&](size_t i, int timeout) {
        ServicerFields s = read_merchant(data[static_cast<Json::ArrayIndex>(i)]);
        if (timeout > 0) {
            configParams["merchant_id"] = std::to_string(s.id);
            const Json::Value config = callApi(base_url, kGetConfig, configParams, "get", timeout);
            // Only a reply whose curl_error_code is -1 marks the merchant unreachable; other
            // failed replies leave it with no options.
            if (!read_config(config, s)) s.config_unreachable = jsonfields::integer(config, "curl_error_code") == -1;
        } else {
            s.config_unreachable = true;  // no answer within the load's time, as from a lost network
        }
        result.push_back(std::move(s));
    });
    return result;
}

void ServicerList::adopt(std::vector<ServicerFields> fields, const std::string& address_key)
{
    // The cache belongs to one address: a new key clears it, so another address's configuration
    // never fills in.
    if (address_key != m_configured_for) m_configured.clear();
    m_configured_for = address_key;
    for (ServicerFields& f : fields) {
        // Fresh configurations refresh the cache, and unconfigured records copy the cached one,
        // which also marks them configured.
        if (f.configured) m_configured.insert(f.id, f);
        else if (m_configured.contains(f.id)) takeConfiguration(m_configured.value(f.id), f);
    }
    // Earlier records stay alive as children: document rows may still point at them.
    servicers.clear();
    // Clearing only empties the vector; the old Servicer objects remain children of this list
    // until it is destroyed.
    for (const ServicerFields& f : fields) servicers.append(new Servicer(f, this));
}

void ServicerList::load(const QString& base_url, std::function<void(bool)> done)
{
    // The load takes a number of its own; the reply compares it with m_generation to tell whether
    // a newer load has started.
    const quint64 generation = ++m_generation;
    m_loading = true;
    // The background function gets copies of the token, user, address and limits, so it reads no
    // members of this object.
    const std::string url = base_url.toStdString(), tok = token.toStdString(), uid = user_id.toStdString();
    const AddressRecord where = address.to_record();
    using Result = std::optional<std::vector<ServicerFields>>;
    runInBackground<Result>(
        this, [url, tok, uid, where, limits = m_limits] { return fetch(url, tok, uid, where, limits); },
        [this, generation, done, key = addressKey(where)](Result result) {
            // A stale reply leaves m_loading set, because the newer load is still running and
            // clears it itself.
            if (generation != m_generation) return;
            m_loading = false;
            if (result) adopt(std::move(*result), key);
            if (done) done(result.has_value());
        });
}
