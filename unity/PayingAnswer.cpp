#include "PayingAnswer.h"

#include <optional>

#include "CHttpClient.h"
#include "ServiceNumber.h"
#include "platform/JsonFields.h"

namespace {

using Outcome = PayingAnswer::Outcome;

PayingAnswer make(Outcome outcome, std::string why)
{
    PayingAnswer answer;
    answer.outcome = outcome;
    answer.why = std::move(why);
    return answer;
}

// What the status line alone decides; nullopt when the body must be read.
std::optional<PayingAnswer> fromTransport(const RawReply& raw)
{
    if (raw.curlCode != 0) {
        // A transfer cut or stalled after its request went out, even after a status line, leaves
        // the outcome open: libcurl keeps the status it saw before the body broke off.
        if (CHttpClient::neverSent(raw.curlCode))
            return make(Outcome::Refused, "the request never reached the server (curl " +
                                              std::to_string(raw.curlCode) + ")");
        return make(Outcome::Unknown, "the transfer broke off (curl " + std::to_string(raw.curlCode) +
                                          ", HTTP " + std::to_string(raw.status) + ")");
    }
    if (raw.status >= 400 && raw.status < 500)
        return make(Outcome::Refused, "HTTP " + std::to_string(raw.status));
    if (raw.status < 200 || raw.status >= 300)
        return make(Outcome::Unknown, "HTTP " + std::to_string(raw.status));
    return std::nullopt;
}

// The members of a success answer that are kept, logged and shown as order or trade numbers.
constexpr const char* kNumberMembers[] = {"order_id", "out_trade_no"};

// A number the service sent that no window may show as it stands; nullptr when all are sound.
// An empty one is no number (a balance charge may send an empty trade): the caller's check decides.
const char* malformedNumber(const Json::Value& reply)
{
    const Json::Value* data = jsonfields::member(reply, "data");
    if (!data || !data->isObject()) return nullptr;
    for (const char* key : kNumberMembers) {
        const std::string number = jsonfields::textOrNumber(*data, key);
        if (!number.empty() && !servicenumber::valid(number)) return key;
    }
    return nullptr;
}

}  // namespace

PayingAnswer PayingAnswer::read(const RawReply& raw, const SuccessCheck& success)
{
    if (auto early = fromTransport(raw)) return *early;
    Json::Value reply;
    if (!jsonfields::parseObject(raw.body, reply)) return make(Outcome::Unknown, "the reply is not the service's JSON");
    const Json::Value* code = jsonfields::member(reply, "code");
    if (!code || !code->isInt()) return make(Outcome::Unknown, "the reply has no code");
    PayingAnswer answer;
    answer.msg = jsonfields::text(reply, "msg");
    if (code->asInt() != 0) {
        answer.outcome = Outcome::Refused;
        answer.why = "code " + std::to_string(code->asInt());
    } else {
        answer.outcome = success ? success(reply) : Outcome::Done;
        answer.why = answer.outcome == Outcome::Unknown ? "code 0 without what was expected" : "code 0";
        if (const char* key = malformedNumber(reply); key && answer.outcome == Outcome::Done) {
            answer.outcome = Outcome::Unknown;
            answer.why = std::string("code 0 with a malformed ") + key;
        }
    }
    answer.reply = std::move(reply);
    return answer;
}

PayingAnswer::SuccessCheck PayingAnswer::needsData(const char* key)
{
    return [key](const Json::Value& reply) {
        const Json::Value* data = jsonfields::member(reply, "data");
        if (!data || !data->isObject()) return Outcome::Unknown;
        // 0 (or "00") names nothing the service could show: the answer settled nothing.
        const std::string named = jsonfields::textOrNumber(*data, key);
        return named.find_first_not_of('0') == std::string::npos ? Outcome::Unknown : Outcome::Done;
    };
}

PayingAnswer::SuccessCheck PayingAnswer::madeOrder()
{
    return needsData("order_id");
}

PayingAnswer::SuccessCheck PayingAnswer::paidTrade(const std::string& trade)
{
    return [trade](const Json::Value& reply) {
        const Json::Value* data = jsonfields::member(reply, "data");
        if (!data || !data->isObject()) return Outcome::Done;
        const std::string named = jsonfields::textOrNumber(*data, "out_trade_no");
        return named.empty() || named == trade ? Outcome::Done : Outcome::Unknown;
    };
}

const char* PayingAnswer::name(Outcome outcome)
{
    switch (outcome) {
        case Outcome::Done:
            return "done";
        case Outcome::Refused:
            return "refused";
        case Outcome::Unknown:
            break;
    }
    return "unknown";
}
