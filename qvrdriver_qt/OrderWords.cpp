/*
 * Turns the UTF-8 message constants and fen amounts into QStrings for display.
 */
#include "OrderWords.h"

#include "Money.h"

namespace orderwords {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString fen(qint64 amount)
{
    return QString::fromStdString(money::formatFen(amount));
}

}  // namespace orderwords
