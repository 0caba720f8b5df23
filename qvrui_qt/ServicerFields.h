#pragma once
// What a service provider offers and charges, as plain data: filled off the GUI thread from the
// server's replies, then carried by a Servicer object on the GUI thread.
#include <QMap>
#include <QString>
#include <QVector>

#include "PaperMaterial.h"
#include "PriceRule.h"
#include "QvrUiExport.h"

struct QVRUI_EXPORT ServicerFields {
    QString name;
    QString display_name;  // name + "（支持" + tags + "）"
    int id = 0;
    QString province;
    QString city;
    QString area;
    QString address;
    QString tags;  // the merchant's tags joined with "/"
    QVector<QString> colors;
    QVector<QString> sizes;
    QVector<QString> duplexes;
    QVector<QString> bindings;
    QMap<QString, QVector<PaperMaterial>> paper_materials;  // size text -> materials in that size
    QVector<int> binding_prices;                            // fen per copy, by binding index
    QMap<int, PriceRule> price_rules;                       // by material-type id
    int fixed_freight = 0;
    // The configuration request got no answer: the provider is listed without options and prices,
    // for a network fault rather than the provider's own settings.
    bool config_unreachable = false;
    // The options and prices above come from a configuration the provider sent.
    bool configured = false;

    // The sizes (ascending text order) that list this material; a size listing it twice counts twice.
    QVector<QString> sizes_of_material(int material_id) const;
};
