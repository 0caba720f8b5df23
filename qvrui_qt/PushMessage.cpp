/*
 * Turns the text of one push-channel message into a PushMessage. A quick scan first refuses text
 * with too many values or too deep nesting; then the JSON object is parsed and its string "type"
 * decides which members are read. Unparsable text, a missing or non-string type and any unknown
 * type all leave kind as Other with empty fields.
 */
#include "PushMessage.h"

#include <json/json.h>

#include <string_view>

#include "platform/JsonFields.h"

namespace {

// A member sent as text or as a whole number within int range; 0 for anything else.
int whole_number(const Json::Value& doc, const char* key)
{
    const std::optional<int64_t> n = jsonfields::wholeNumber(doc, key);
    // A number outside int range becomes 0: 3000000000 reads as 0, not as a wrapped value.
    return n && *n >= INT32_MIN && *n <= INT32_MAX ? static_cast<int>(*n) : 0;
}

QString text_of(const Json::Value& doc, const char* key)
{
    return QString::fromStdString(jsonfields::text(doc, key));
}

}  // namespace

bool PushMessage::within_budget(const QByteArray& text)
{
    // values is one more than the commas outside strings, and depth counts open brackets. In
    // {"a":[1,2],"b":3} there are 2 commas, so values is 3, and depth reaches 2.
    int values = 1;
    int depth = 0;
    bool in_string = false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // A backslash skips the next byte, so an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                // The limit is checked when a bracket opens: the ninth nested bracket fails with
                // kMaxDepth 8.
                if (++depth > kMaxDepth) return false;
                break;
            case ']':
            case '}': --depth; break;
            case ',':
                if (++values > kMaxValues) return false;
                break;
            default: break;
        }
    }
    return true;
}

PushMessage PushMessage::read(const QString& message)
{
    PushMessage out;
    const QByteArray bytes = message.toUtf8();
    Json::Value json;
    // The scan runs on the UTF-8 bytes before any parsing, so oversized text is never handed to
    // the JSON parser.
    if (!within_budget(bytes) ||
        !jsonfields::parseObject(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), json))
        return out;
    const Json::Value* type = jsonfields::member(json, "type");
    if (!type || !type->isString()) return out;
    const std::string kind = type->asString();
    const Json::Value* data = jsonfields::member(json, "data");
    const Json::Value empty(Json::objectValue);
    // When data is missing or not an object, every lookup goes to an empty object and finds
    // nothing.
    const Json::Value& fields = data && data->isObject() ? *data : empty;
    if (kind == "init") {
        out.kind = Kind::Init;
        out.client_id = text_of(fields, "client_id");
    } else if (kind == "login") {
        out.kind = Kind::Login;
        // Login reads return_code and message from the top level, not from data.
        out.code = whole_number(json, "return_code");
        out.text = text_of(json, "message");
    } else if (kind == "pdf_convert" && data && data->isObject() && jsonfields::member(fields, "status")) {
        out.kind = Kind::Convert;
        out.document_id = QString::fromStdString(jsonfields::textOrNumber(fields, "user_document_id"));
        switch (whole_number(fields, "status")) {
            // These row states equal QvrUIFile's EF_READY (4) and EF_CONVERT_FAILED (5), which
            // pdf_convert compares against.
            case 5: out.row_state = 4; break;
            case 4: out.row_state = 5; break;
            default: break;
        }
    }
    return out;
}

QString PushMessage::excerpt(const QString& message, int max_chars)
{
    if (message.size() <= max_chars) return message;
    // For a 100-character message with max_chars 40, the result is the first 40 characters plus a
    // note of 60 more.
    return message.left(max_chars) + QStringLiteral("...(%1 more characters)").arg(message.size() - max_chars);
}
