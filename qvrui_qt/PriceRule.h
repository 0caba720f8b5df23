#pragma once
// A provider's unit prices for one paper material.
#include <QMap>
#include <QString>

struct PriceRule {
    int id = 0;
    int cloud_price_id = 0;  // sent with the order
    int materiel_type_id = 0;
    QString p_name;
    QString m_name;
    int m_weight = 0;
    // Fen per printed page, keyed "mono"/"color" _ size _ "s"/"d" (mono_a4_s, color_c6_d);
    // only prices of at least 1 fen are kept.
    QMap<QString, int> prices;
};
