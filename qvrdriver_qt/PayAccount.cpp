/*
 * Loads the user's pay accounts from cloudCompanyList as PayAccount entries. load() sends a GET
 * with the token and user id, then passes read_list()'s result and whether the reply was ok to
 * done. read_list() parses the reply, keeps each entry whose id and balance pass refusal(), and
 * logs the ones it skips. label() gives the combo text.
 */
#include "PayAccount.h"

#include "HttpClient.h"
#include "MHttpClient.h"
#include "Money.h"
#include "PlainText.h"
#include "Redact.h"
#include "Status.h"
#include "httpapi.h"
#include "platform/JsonFields.h"

namespace {

// Why an account cannot be paid from; empty when it can.
std::string refusal(const std::optional<int64_t>& id, const std::optional<int64_t>& amount)
{
    // The id must fit in an int, because read_list casts it into company_id; a missing or negative
    // id is refused.
    if (!id || *id < 0 || *id > INT32_MAX) return "no company id from 0 to 2147483647";
    if (!amount) return "no whole balance";
    // For example, a balance of -1 is refused with "balance -1 fen out of 0 to" followed by the
    // maximum.
    if (*amount < 0 || *amount > money::kMaxFen)
        return "balance " + std::to_string(*amount) + " fen out of 0 to " + std::to_string(money::kMaxFen);
    return {};
}

}  // namespace

std::optional<QVector<PayAccount>> PayAccount::read_list(const HttpReply& reply)
{
    qDebug("cloudCompanyList replied: %s", qUtf8Printable(reply.body));
    // A reply that is not ok is parsed as an empty body, so it fails the same check a broken reply
    // does and yields nullopt.
    const Json::Value rsp = parseApiReply(reply.ok ? reply.body.toStdString() : std::string());
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return std::nullopt;
    const Json::Value* data = jsonfields::member(rsp, "data");
    const Json::Value* list = data ? jsonfields::member(*data, "company_info") : nullptr;
    QVector<PayAccount> accounts;
    // A reply without data, without company_info, or whose list is not an array still counts as
    // read: it gives an empty list, not nullopt.
    if (!list || !list->isArray()) return accounts;
    for (const Json::Value& entry : *list) {
        const std::optional<int64_t> id = jsonfields::wholeNumber(entry, "company_id");
        const std::optional<int64_t> amount = jsonfields::wholeNumber(entry, "amount");
        const std::string why = refusal(id, amount);
        if (!why.empty()) {
            // The id and name in the log are cut to 32 and 64 characters.
            qWarning("cloudCompanyList: account %s \"%s\" skipped: %s",
                     logExcerpt(jsonfields::textOrNumber(entry, "company_id"), 32).c_str(),
                     logExcerpt(jsonfields::text(entry, "company_name"), 64).c_str(), why.c_str());
            continue;
        }
        PayAccount a;
        a.company_id = static_cast<int>(*id);
        a.company_name = QString::fromStdString(jsonfields::text(entry, "company_name"));
        a.amount = *amount;
        accounts.append(a);
    }
    return accounts;
}

// The name is cut to 60 characters and isolated, followed by the balance formatted from fen.
QString PayAccount::label() const
{
    // The name is the service's: it never reorders the balance beside it.
    return plaintext::isolated(plaintext::bounded(company_name, 60)) + QStringLiteral("（余额 %1 zu）").arg(QString::fromStdString(money::formatFen(amount)));
}

void PayAccount::load(QObject* context, const QString& base_url,
                      std::function<void(std::optional<QVector<PayAccount>>, bool reached)> done)
{
    Status* status = Status::instance();
    const MHttpClient::Params params{{QStringLiteral("token"), status->get_token()},
                                     {QStringLiteral("user_id"), status->get_user_id()}};
    // reached is reply.ok alone, so done can get nullopt with reached true when the service
    // answered but refused.
    MHttpClient::get(context, base_url + QStringLiteral("/c2/company/cloudCompanyList"), params, {},
                     [done = std::move(done)](const HttpReply& reply) { done(read_list(reply), reply.ok); });
}
