#pragma once
// One pay account: the user's own (company_id 0) or a company's, with its balance.
#include <QString>

struct PayAccount {
    int company_id = 0;
    QString company_name;
    qint64 amount = 0;  // balance in fen
};
