#pragma once
// One pay account: the user's own (company_id 0) or a company's, with its balance.
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class QObject;
class QString;
struct HttpReply;

struct PayAccount {
    int company_id = 0;
    QString company_name;
    qint64 amount = 0;  // balance in fen

    // The account list of a cloudCompanyList reply; nothing when the reply is refused or broken.
    // Entries without a whole company id or balance are skipped: they could not be paid from.
    static std::optional<QVector<PayAccount>> read_list(const HttpReply& reply);
    // Reads the user's accounts; done gets them (nothing when not read) and whether the service
    // was reached, on the GUI thread unless context is gone.
    static void load(QObject* context, const QString& base_url,
                     std::function<void(std::optional<QVector<PayAccount>>, bool reached)> done);
    // The combo text: the name and the balance in zu.
    QString label() const;
};
