#pragma once
// One message of the push channel as the channel acts on it, read from its text. Pure, so the
// channel and the fuzz target read a message the same way.
#include <QString>

class PushMessage {
public:
    enum class Kind { Other, Init, Login, Convert };
    // A push has a handful of members: a message with more values than this, or nested deeper,
    // is not one and is not parsed.
    static constexpr int kMaxValues = 256;
    static constexpr int kMaxDepth = 8;

    Kind kind = Kind::Other;
    QString client_id;    // init
    int code = 0;         // login: return_code, text or number; 0 when neither
    QString text;         // login: message
    QString document_id;  // pdf_convert: user_document_id, text or number
    // pdf_convert: the row state, 4 ready or 5 failed (the server's 5 and 4 the other way
    // round); 0 for any other status.
    int row_state = 0;

    static PushMessage read(const QString& message);
    // What of a message may reach the log: at most max_chars, with a note of what was cut.
    static QString excerpt(const QString& message, int max_chars);
    // A JSON text whose values and nesting stay within the budgets above.
    static bool within_budget(const QByteArray& text);
};
