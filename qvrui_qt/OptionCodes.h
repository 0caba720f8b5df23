#pragma once
// The print-option codes of a document row and their texts, as shown to the user and sent to the
// server. Comparisons are exact: no case folding, no trimming.
#include <QString>

#include "QvrUiExport.h"

struct ServicerFields;

class QVRUI_EXPORT OptionCodes {
public:
    static QString toText_color(int code);     // 0 黑白, any other 彩色
    static QString toText_size(int code);      // 1..5, any other A4
    static QString toText_material(int code);  // 1..4, any other 70g复印纸
    static QString toText_duplex(int code);    // 0..2, any other 单面
    // The provider's binding text at that index; empty without a provider or out of range.
    static QString toText_bind(const ServicerFields* servicer, int index);

    static int toNumber_color(const QString& text);
    static int toNumber_size(const QString& text);
    static int toNumber_material(const QString& text);
    static int toNumber_duplex(const QString& text);

    // Whether the provider offers colour ("彩色" in its colours) or two-sided printing ("双面" in its sides).
    static bool offers_color(const ServicerFields* servicer);
    static bool offers_duplex(const ServicerFields* servicer);

    // "mono"/"color" _ size (lower case, 6寸照片 as c6) _ "s"/"d".
    static QString price_key(int color, int size, int duplex);
};
