#include "PayAccount.h"

#include "HttpClient.h"
#include "Money.h"
#include "PlainText.h"
#include "httpapi.h"
#include "platform/JsonFields.h"

std::optional<QVector<PayAccount>> PayAccount::read_list(const HttpReply& reply)
{
    qDebug("cloudCompanyList replied: %s", qUtf8Printable(reply.body));
    const Json::Value rsp = parseApiReply(reply.ok ? reply.body.toStdString() : std::string());
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return std::nullopt;
    const Json::Value* data = jsonfields::member(rsp, "data");
    const Json::Value* list = data ? jsonfields::member(*data, "company_info") : nullptr;
    QVector<PayAccount> accounts;
    if (!list || !list->isArray()) return accounts;
    for (const Json::Value& entry : *list) {
        const std::optional<int64_t> id = jsonfields::wholeNumber(entry, "company_id");
        const std::optional<int64_t> amount = jsonfields::wholeNumber(entry, "amount");
        if (!id || !amount || *id < 0 || *id > INT32_MAX || *amount < 0 || *amount > money::kMaxFen) {
            qWarning("cloudCompanyList: an account without a usable id or balance was skipped");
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

QString PayAccount::label() const
{
    // The name is the service's: it never reorders the balance beside it.
    return plaintext::isolated(plaintext::bounded(company_name, 60)) + QStringLiteral(" (余额 %1 zu)").arg(QString::fromStdString(money::formatFen(amount)));
}
