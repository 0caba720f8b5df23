#include "OrderWords.h"

#include "Money.h"
#include "PlainText.h"

namespace orderwords {

namespace {
const char* const kPaidRetry = "\n您已支付成功，再次点击“提 交”即可重新生成订单，不会重复扣款。";
const char* const kCheckPhone = "\n请前往移动端查看订单，请勿重复下单。";
const char* const kUnsureAside = "\n请点击“提 交”：订单已生成，或稍后再查。";
const char* const kTradeNo = "\n支付交易号：%1";
const char* const kLeaveUnsure = "提交订单没有收到回复，订单可能已经生成。\n请前往移动端查看订单。";
const char* const kLeavePayUnsure = "支付结果尚未确认，您可能已经支付成功。%1\n现在离开，下次登录时会再次确认此笔支付。";
const char* const kLeavePaid =
    "您已支付成功，但订单尚未生成。%1\n请点击“提 交”重新生成订单；现在离开，下次登录时可用此笔支付生成订单。";
}  // namespace

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString fen(qint64 amount)
{
    return QString::fromStdString(money::formatFen(amount));
}

QString trade_line(const QString& trade)
{
    return trade.isEmpty() ? QString() : text(kTradeNo).arg(trade);
}

QString order_note(bool unsure, bool paid, const QString& trade)
{
    // No order in doubt is sent again: the user says it exists or checks later.
    if (unsure) return text(kCheckPhone) + (paid ? trade_line(trade) : QString()) + text(kUnsureAside);
    if (paid) return text(kPaidRetry) + trade_line(trade);
    return {};
}

QString leave_warning(bool unsure, bool pay_unsure, bool paid, const QString& trade)
{
    if (unsure) return text(kLeaveUnsure) + (paid ? trade_line(trade) : QString());
    if (pay_unsure) return text(kLeavePayUnsure).arg(trade_line(trade));
    if (paid) return text(kLeavePaid).arg(trade_line(trade));
    return {};
}

QString amount_and_trade(qint64 total, const QString& trade)
{
    // A QR payment is paid in yuan on the phone; the balance is kept in zu.
    const QString unit = trade.isEmpty() ? QStringLiteral("zu") : QStringLiteral("元");
    QString s = QStringLiteral("金额：%1").arg(total >= 0 ? fen(total) + unit : QStringLiteral("--"));
    return trade.isEmpty() ? s : s + QStringLiteral("，交易号：") + plaintext::isolated(trade);
}

QString order_exists(qint64 total, const QString& trade)
{
    return QStringLiteral("已按您的确认结束此订单（%1）。\n请在移动端查看订单；如有疑问请联系客服。")
        .arg(amount_and_trade(total, trade));
}

QString order_parked(qint64 total, const QString& trade)
{
    // A paid order that was not made leaves a payment to claim: ordering anew would pay again.
    const QString missing = trade.isEmpty() ? QStringLiteral("移动端没有此订单时再重新下单，请勿重复下单。")
                                            : QStringLiteral("移动端没有此订单时，请凭交易号联系服务商，请勿重复支付。");
    return QStringLiteral("此订单已搁置（%1）：订单可能已经生成，也可能已经扣费。\n请前往移动端查看，%2下次登录时会再次提醒。")
        .arg(amount_and_trade(total, trade), missing);
}

}  // namespace orderwords
