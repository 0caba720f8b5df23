#pragma once
// One pay account: the user's own (company_id 0) or a company's, with its balance.
#include <QString>
#include <QVector>
#include <optional>

struct HttpReply;

struct PayAccount {
    int company_id = 0;
    QString company_name;
    qint64 amount = 0;  // balance in fen

    // The account list of a cloudCompanyList reply; nothing when the reply is refused or broken.
    // Entries without a whole company id or balance are skipped: they could not be paid from.
    static std::optional<QVector<PayAccount>> read_list(const HttpReply& reply);
    // The combo text: the name and the balance in zu.
    QString label() const;
};
