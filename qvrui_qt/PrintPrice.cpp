/*
 * Prices one row and builds the text that explains the price. calc checks the options, then looks
 * up the material's rule, the unit price under the colour, size and duplex key, and the binding
 * price, and stops with nullopt at the first failure. It then multiplies pages by unit by copies,
 * adds binding by copies through the money helpers, and writes the two detail lines. option_line
 * reuses the same page arithmetic for the row's summary text.
 */
#include "PrintPrice.h"

#include "Money.h"
#include "OptionCodes.h"
#include "ServicerFields.h"

namespace {

bool optionsInBounds(const PrintOptions& o)
{
    // Copies must lie between 1 and kMaxCopies (999), inclusive.
    if (o.copies < 1 || o.copies > PrintPrice::kMaxCopies) return false;
    if (o.start_page < 1 || o.end_page < o.start_page) return false;
    // A page_count of 0 skips the upper bound. With page_count 10, end_page 12 is refused and
    // end_page 10 is accepted.
    return o.page_count <= 0 || o.end_page <= o.page_count;
}

// The binding's price per copy; 0 when the provider sets no bindings or no binding prices.
std::optional<int64_t> bindingPrice(const ServicerFields& s, int index)
{
    // The binding index is checked against both lists. With 2 binding names, 1 price and index 1,
    // the result is nullopt.
    if (s.bindings.isEmpty() || s.binding_prices.isEmpty()) return 0;
    if (index < 0 || index >= s.bindings.size() || index >= s.binding_prices.size()) return std::nullopt;
    const int price = s.binding_prices[index];
    if (price < 0) return std::nullopt;
    return price;
}

QString num(int64_t v)
{
    // The cast picks QString::number's 64-bit overload for int64_t on every platform.
    return QString::number(static_cast<qlonglong>(v));
}

}  // namespace

QString PriceResult::tool_tip() const
{
    // The binding line is left out when the binding costs 0 fen.
    return binding_fee != 0 ? print_detail + QLatin1Char('\n') + binding_detail : print_detail;
}

QString PrintPrice::money_text(int64_t fen)
{
    return QString::fromStdString(money::formatFen(fen));
}

std::optional<PriceResult> PrintPrice::calc(const ServicerFields* servicer, const PrintOptions& o)
{
    if (!servicer || !optionsInBounds(o)) return std::nullopt;
    const auto rule = servicer->price_rules.constFind(o.material);
    if (rule == servicer->price_rules.cend()) return std::nullopt;
    const auto unit = rule->prices.constFind(OptionCodes::price_key(o.color, o.size, o.duplex));
    if (unit == rule->prices.cend() || *unit < 1) return std::nullopt;
    const std::optional<int64_t> bind = bindingPrice(*servicer, o.binding);
    if (!bind) return std::nullopt;

    // The page count is computed in 64 bits. For pages 3 to 5, with 20 fen per page and 2 copies,
    // the print fee is 3*20*2 = 120. A binding at 150 fen per copy adds 300, for a total of 420.
    const int64_t pages = int64_t{o.end_page} - o.start_page + 1;
    const money::Fen printFee = money::mul(money::mul(pages, int64_t{*unit}), int64_t{o.copies});
    const money::Fen bindingFee = money::mul(*bind, int64_t{o.copies});
    const money::Fen total = money::add(printFee, bindingFee);
    // An amount beyond the money cap leaves the total empty, and the row goes unpriced.
    if (!total) return std::nullopt;

    PriceResult r;
    r.print_fee = *printFee;
    r.binding_fee = *bindingFee;
    r.total_price = *total;
    r.print_detail = QStringLiteral("打印费用：\t") + money_text(*unit) + QStringLiteral("zu/页 * ") + num(pages) +
                     QStringLiteral("页 * ") + num(o.copies) + QStringLiteral("份 = ") + money_text(r.print_fee) +
                     QStringLiteral("zu");
    r.binding_detail = QStringLiteral("装订费用：\t") + money_text(*bind) + QStringLiteral("zu/份 * ") + num(o.copies) +
                       QStringLiteral("份 = ") + money_text(r.binding_fee) + QStringLiteral("zu");
    return r;
}

QString PrintPrice::option_line(const ServicerFields* servicer, const PrintOptions& o)
{
    if (!servicer) return {};
    // There is no bounds check here, unlike calc, so the line shows whatever range the row holds.
    return QStringLiteral("%1/%2/%3页/%4份/%5/%6")
        .arg(OptionCodes::toText_color(o.color), OptionCodes::toText_size(o.size),
             num(int64_t{o.end_page} - o.start_page + 1), num(o.copies), OptionCodes::toText_duplex(o.duplex),
             OptionCodes::toText_bind(servicer, o.binding));
}
