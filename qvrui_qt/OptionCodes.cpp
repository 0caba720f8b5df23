/*
 * Maps print-option codes to their display texts and back through small code/text tables. Each
 * lookup falls back to its table's first entry when the code or text is unknown. Colour has only
 * two texts, so any nonzero code means colour and any text except 黑白 gives 1. Price keys are built
 * from the size text, so they follow the size table.
 */
#include "OptionCodes.h"

#include <array>
#include <utility>

#include "ServicerFields.h"

namespace {

using Pair = std::pair<int, const char*>;
constexpr std::array<Pair, 5> kSizes{{{1, "A4"}, {2, "A3"}, {3, "8K"}, {4, "16K"}, {5, "6寸照片"}}};
constexpr std::array<Pair, 4> kMaterials{{{1, "70g复印纸"}, {2, "60g试卷纸"}, {3, "画册纸"}, {4, "相片纸"}}};
constexpr std::array<Pair, 3> kDuplex{{{0, "单面"}, {1, "双面（长边翻转）"}, {2, "双面（短边翻转）"}}};

// Linear scan; an unknown code returns the first entry's text, so code 9 in kSizes gives "A4".
template <size_t N>
QString textOf(const std::array<Pair, N>& table, int code)
{
    for (const auto& [c, t] : table)
        if (c == code) return QString::fromUtf8(t);
    return QString::fromUtf8(table[0].second);
}

// Reverse scan; an unknown text returns the first entry's code, so "B5" in kSizes gives 1 and an
// empty text in kDuplex gives 0.
template <size_t N>
int codeOf(const std::array<Pair, N>& table, const QString& text)
{
    for (const auto& [c, t] : table)
        if (text == QString::fromUtf8(t)) return c;
    return table[0].first;
}

}  // namespace

QString OptionCodes::toText_color(int code)
{
    return code == 0 ? QStringLiteral("黑白") : QStringLiteral("彩色");
}

QString OptionCodes::toText_size(int code)
{
    return textOf(kSizes, code);
}

QString OptionCodes::toText_material(int code)
{
    return textOf(kMaterials, code);
}

QString OptionCodes::toText_duplex(int code)
{
    return textOf(kDuplex, code);
}

QString OptionCodes::toText_bind(const ServicerFields* servicer, int index)
{
    // The index is checked against both ends before bindings is indexed.
    if (!servicer || index < 0 || index >= servicer->bindings.size()) return {};
    return servicer->bindings[index];
}

int OptionCodes::toNumber_color(const QString& text)
{
    return text == QStringLiteral("黑白") ? 0 : 1;
}

int OptionCodes::toNumber_size(const QString& text)
{
    return codeOf(kSizes, text);
}

int OptionCodes::toNumber_material(const QString& text)
{
    return codeOf(kMaterials, text);
}

int OptionCodes::toNumber_duplex(const QString& text)
{
    return codeOf(kDuplex, text);
}

bool OptionCodes::offers_color(const ServicerFields* servicer)
{
    return servicer && servicer->colors.contains(QStringLiteral("彩色"));
}

bool OptionCodes::offers_duplex(const ServicerFields* servicer)
{
    return servicer && servicer->duplexes.contains(QStringLiteral("双面"));
}

QString OptionCodes::price_key(int color, int size, int duplex)
{
    const QString sizeText = toText_size(size);
    // Example: color 1, size 2, duplex 2 gives "A3", lower-cased to "a3", so the key is
    // "color_a3_d". Size 3 gives "8k", size 5 gives "c6", and an unknown size 7 falls back to
    // "a4".
    const QString sizePart = sizeText == QStringLiteral("6寸照片") ? QStringLiteral("c6") : sizeText.toLower();
    return (color != 0 ? QStringLiteral("color_") : QStringLiteral("mono_")) + sizePart +
           (duplex != 0 ? QStringLiteral("_d") : QStringLiteral("_s"));
}
