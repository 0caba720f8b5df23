#pragma once
// The service providers that deliver to one address, with what each offers and charges. The
// server is asked off the GUI thread; a newer load makes the reply of an older one stale, and a
// stale reply is dropped. Providers are children of this list and live as long as it does.
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <chrono>
#include <functional>
#include <json/json.h>
#include <optional>
#include <vector>

#include "Address.h"
#include "AddressRecord.h"
#include "RequestBudget.h"
#include "Servicer.h"

class ServicerList : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kMerchantList = "/c3/print_config/getMerchantList";
    static constexpr const char* kGetConfig = "/c3/print_config/getConfig";
    static constexpr int kTimeoutMs = 5000;
    // One list asks for at most this many configurations, all within the load's deadline; a
    // merchant the deadline left unasked is listed as one whose configuration got no answer.
    static constexpr size_t kMaxMerchants = 100;
    static constexpr std::chrono::milliseconds kLoadDeadline{30000};
    static RequestBudget::Limits load_limits(int timeout_ms = kTimeoutMs);

    explicit ServicerList(QObject* parent = nullptr);
    ~ServicerList() override;

    void set(const QString& token, const QString& user_id, const Address& address);

    // Asks for the providers of the stored address and, unless a newer load started meanwhile,
    // takes them in; done(true) then. done(false) when the request failed: the earlier providers
    // stay. done is not called for a dropped reply. A provider whose configuration failed keeps
    // the last one it sent for the same address, so a failed reload changes no document's choices.
    void load(const QString& base_url, std::function<void(bool)> done);
    bool is_loading() const { return m_loading; }
    void set_timeout_ms(int ms) { m_limits.request_timeout_ms = ms; }
    void set_load_limits(RequestBudget::Limits limits) { m_limits = std::move(limits); }

    Servicer* at(int index) const;
    QStringList names() const;

    QString token;
    QString user_id;
    Address address;
    QVector<Servicer*> servicers;

    // Blocking: the merchant list, then each merchant's configuration. nullopt when the list
    // request failed; a merchant whose configuration failed is kept with no options or prices.
    static std::optional<std::vector<ServicerFields>> fetch(const std::string& base_url, const std::string& token,
                                                           const std::string& user_id, const AddressRecord& address,
                                                           const RequestBudget::Limits& limits = load_limits());
    // One merchant-list entry.
    static ServicerFields read_merchant(const Json::Value& entry);
    // A getConfig reply into the record; false (record untouched) unless it has "code" 0, "data",
    // "data"."merchant_info"."print_config" and "data"."price_rule".
    static bool read_config(const Json::Value& reply, ServicerFields& servicer);

private:
    void adopt(std::vector<ServicerFields> fields, const std::string& address_key);

    quint64 m_generation = 0;
    RequestBudget::Limits m_limits = load_limits();
    // The last configuration each provider sent, by provider id, for the address named by the key.
    QMap<int, ServicerFields> m_configured;
    std::string m_configured_for;
    bool m_loading = false;
};
