#pragma once
// A print service provider as both programs see it: qvrdriver_qt creates and fills the record,
// the document list of this library reads its options and prices. Data members only; money in
// hundredths of a zu.
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include "QvrUiExport.h"

// One paper material offered in one paper size.
struct PaperMaterial {
    int id = 0;  // material-type id, as PriceRule::materiel_type_id
    QString name;
};

// The unit prices of one paper material, keyed "mono"/"color" + "_" + size + "_" + "s"/"d"
// (mono_a4_s, color_a3_d, mono_c6_s for "6寸照片").
struct PriceRule {
    int id = 0;
    int cloud_price_id = 0;  // sent with an order
    int materiel_type_id = 0;
    QString p_name;
    QString m_name;
    int m_weight = 0;
    QMap<QString, int> prices;
};

class QVRUI_EXPORT Servicer : public QObject {
    Q_OBJECT
public:
    explicit Servicer(QObject* parent = nullptr);
    ~Servicer() override;

    QString name;
    QString display_name;  // name + "（支持" + tags + "）"
    int id = 0;
    QString province;
    QString city;
    QString area;
    QString address;
    QString tags;  // the "tag" texts joined with "/"
    QVector<QString> colors;
    QVector<QString> sizes;
    QVector<QString> duplexes;
    QVector<QString> bindings;
    QMap<QString, QVector<PaperMaterial>> paper_materials;  // per paper size, in server order
    QVector<int> binding_prices;                            // per copy, in the order of bindings
    QMap<int, PriceRule> price_rules;                       // by material-type id
    int fixed_freight = 0;
};
