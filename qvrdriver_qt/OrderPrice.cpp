/*
 * Sums the order's price over its document rows, adding fixed freight for door delivery, and
 * builds a text detail alongside it with each document's name, its print detail and, when it has a
 * binding fee, its binding detail.
 */
#include "OrderPrice.h"

#include "QvrUIFile.h"
#include "Servicer.h"

OrderPrice OrderPrice::of(const QList<QvrUIFile*>& documents, const Servicer& provider, bool deliver_to_door)
{
    OrderPrice price{0, QString()};
    for (const QvrUIFile* row : documents) {
        // A row with a price error adds an empty Fen() instead of its own price.
        price.total = money::add(price.total, row->m_price_error ? money::Fen() : money::Fen(row->m_total_price));
        price.detail += row->m_display_name + QStringLiteral(" :\n");
        price.detail += QStringLiteral("    ") + row->m_print_detail + QStringLiteral("\n");
        if (row->m_binding_fee != 0)
            price.detail += QStringLiteral("    ") + row->m_binding_detail + QStringLiteral("\n");
    }
    // Freight is added only for door delivery with a nonzero fixed freight, both to the total and
    // as the last line of the detail.
    if (deliver_to_door && provider.fixed_freight != 0) {
        price.total = money::add(price.total, money::Fen(provider.fixed_freight));
        price.detail += QStringLiteral("配送费：\t") + QString::fromStdString(money::formatFen(provider.fixed_freight)) +
                        QStringLiteral("zu");
    }
    return price;
}
