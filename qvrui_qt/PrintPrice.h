#pragma once
// The price of one document row from its provider's rules: a pure function of the provider and
// the row's options, so the row, the options panel and the order step agree on every amount.
#include <QString>
#include <cstdint>
#include <optional>

#include "QvrUiExport.h"

struct ServicerFields;

// A row's print options as codes (see OptionCodes).
struct PrintOptions {
    int copies = 1;
    int start_page = 1;
    int end_page = 1;
    int page_count = 0;  // the document's pages; 0 while unknown (no upper bound checked)
    int color = 0;
    int size = 1;
    int material = 1;
    int duplex = 0;
    int binding = 0;  // index into the provider's bindings
};

struct PriceResult {
    int64_t total_price = 0;  // fen
    int64_t print_fee = 0;
    int64_t binding_fee = 0;
    QString print_detail;
    QString binding_detail;

    // The print line, plus the binding line when the binding costs anything.
    QString tool_tip() const;
};

class QVRUI_EXPORT PrintPrice {
public:
    static constexpr int kMaxCopies = 999;

    // nullopt when the row cannot be priced: no provider, options out of bounds, no rule for the
    // material, no price for the key, a binding index outside the provider's list, or an amount
    // beyond the money cap. An empty binding list (or no binding prices at all) costs nothing.
    static std::optional<PriceResult> calc(const ServicerFields* servicer, const PrintOptions& options);

    // "黑白/A4/12页/1份/单面/胶装": the row's option line; empty without a provider.
    static QString option_line(const ServicerFields* servicer, const PrintOptions& options);

    static QString money_text(int64_t fen);
};
