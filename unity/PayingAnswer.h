#pragma once
// How a request that charges or creates an order ended (confirmPrint, the last pay poll, an order
// request). One reader decides it for every such request in both programs, so no caller reads a
// cut or lost answer as "failed": money may have moved when the answer did not come.
#include <json/json.h>

#include <functional>
#include <string>

// What the HTTP client saw of one transfer.
struct RawReply {
    int curlCode = -1;  // 0: the transfer finished whole
    long status = 0;    // 0: no status line arrived
    std::string body;
};

class PayingAnswer {
public:
    enum class Outcome {
        Done,     // the service did it, and said so with what the caller expected
        Refused,  // the service said no (its own JSON or a 4xx), or the request never reached it
        Unknown,  // anything else: it may have been done
    };

    // Judges a JSON reply with "code" 0: Done when it holds what the request expected, Unknown
    // when it does not; a poll may also answer Refused for "not paid yet". A Done whose "data"
    // holds an order or trade number that is not a service number (servicenumber::valid) is Unknown.
    using SuccessCheck = std::function<Outcome(const Json::Value& reply)>;

    Outcome outcome = Outcome::Unknown;
    Json::Value reply;  // the service's JSON object, when it answered in its own words
    std::string msg;    // the service's "msg" (its reason for a refusal)
    std::string why;    // what made the outcome, for the log

    bool done() const { return outcome == Outcome::Done; }
    bool refused() const { return outcome == Outcome::Refused; }
    bool unknown() const { return outcome == Outcome::Unknown; }

    static PayingAnswer read(const RawReply& raw, const SuccessCheck& success);
    // A success check: "data" is an object whose member key is a non-empty text or a whole number,
    // other than 0 or a text of zeros (an order answer naming order 0 settled nothing: the order
    // may exist). Both programs read an order answer with needsData("order_id").
    static SuccessCheck needsData(const char* key);
    // The check of an order request (both programs read it so): "data" names the order made, its
    // "order_id" a text or a whole number other than 0. No id, or 0, settled nothing: the order
    // may exist (Unknown), never "made".
    static SuccessCheck madeOrder();
    // The check of a pay poll (paySee) about one trade: a success that names another
    // "out_trade_no" says nothing of this trade (Unknown); one that names none counts as before.
    static SuccessCheck paidTrade(const std::string& trade);
    static const char* name(Outcome outcome);
};
