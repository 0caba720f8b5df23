#pragma once
// The total of an order and its detail, from the priced documents and the provider's freight.
#include <QList>
#include <QString>

#include "Money.h"

class QvrUIFile;
class Servicer;

struct OrderPrice {
    money::Fen total;  // nullopt: it could not be computed, and is never shown as a figure nor charged
    QString detail;

    static OrderPrice of(const QList<QvrUIFile*>& documents, const Servicer& provider, bool deliver_to_door);
};
