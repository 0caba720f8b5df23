#pragma once
// What order step 2 tells the user, by what is at stake: texts and the few that are put together
// from the order's state.
#include <QString>

namespace orderwords {

inline constexpr const char* kNoAccount = "没有可用的支付账户，请稍后重试。";
inline constexpr const char* kNoAddress = "请在上一步选择收件信息。";
inline constexpr const char* kNoProvider = "请在上一步选择服务商。";
inline constexpr const char* kNoDocuments = "请添加文件。\n谢谢！";
inline constexpr const char* kNotConverted = "部分文件转码未完成，请稍等。\n谢谢！";
inline constexpr const char* kNoPrice = "部分文件因服务商未设置价格，无法正确计算价格，请联系服务商解决。\n谢谢！";
inline constexpr const char* kAccountsFailed = "无法读取账户余额，请稍后重试。";
inline constexpr const char* kAccountsUnreachable = "网络连接失败，无法读取支付账户，请检查网络后重试。";
inline constexpr const char* kLowBalance = "余额不足，请重新选择支付账户。";
inline constexpr const char* kOrderFailed = "brevantoa订单生成失败。";
inline constexpr const char* kAccountsShown = "已读取支付账户，请确认支付账户后再次点击“提 交”。";
inline constexpr const char* kOrderTimeout = "提交订单超时，订单可能已经生成。";
// An order in doubt is never sent again: a second request may make (and charge) a second order.
inline constexpr const char* kInDoubt =
    "上次提交没有收到回复，订单可能已经生成，也可能已经扣费。\n请先前往移动端查看订单：已有此订单时请点击“订单已生成”；"
    "没有时请点击“稍后再查”，再重新下单。";
inline constexpr const char* kInDoubtPaid =
    "上次提交没有收到回复，订单可能已经生成，您的这笔支付可能已用于此订单。\n请先前往移动端查看订单：已有此订单时请点击“订单已生成”；"
    "没有时请点击“稍后再查”，并凭支付交易号联系服务商，请勿重复支付。";
inline constexpr const char* kPayUnsure = "无法确认支付结果，您可能已经支付成功。%1\n请勿重复支付。请点击“提 交”再次确认支付结果。";
inline constexpr const char* kSubmitting = "正在提交订单，请稍候…";
inline constexpr const char* kCheckingPayment = "正在确认支付结果…";
inline constexpr const char* kRecording = "正在记录支付信息…";
inline constexpr const char* kPreviousUnknown = "无法确认上一笔支付的结果，您可能已经支付成功。%1\n请勿重复支付，请稍后再次点击“提 交”。";
inline constexpr const char* kResumedUnsure = "上次退出前提交的订单没有收到回复，订单可能已经生成。";
inline constexpr const char* kResumedPaid = "有一笔支付已成功，但订单尚未生成。%1";
inline constexpr const char* kResumedPayUnsure = "上次退出前有一笔支付尚未确认。";
inline constexpr const char* kResumedWatched =
    "上次退出前的一笔扫码支付尚未到账。%1\n程序会继续确认这笔支付，到账后会提示您；如已付款，请勿重复支付。";
inline constexpr const char* kMakePaidOrder = "\n现在用这笔支付生成订单吗？不会重复扣款。";

QString text(const char* utf8);
QString fen(qint64 amount);
// "\n支付交易号：T", or nothing without a trade.
QString trade_line(const QString& trade);
// What follows an order request that made no order, by what is at stake.
QString order_note(bool unsure, bool paid, const QString& trade);
// What leaving the page now would leave behind; empty when nothing.
QString leave_warning(bool unsure, bool pay_unsure, bool paid, const QString& trade);
// The order in doubt as the user decided about it: amount and trade, for the words and the log.
QString amount_and_trade(qint64 total, const QString& trade);
// The user says the order exists: the page lets it go.
QString order_exists(qint64 total, const QString& trade);
// The user checks later: the page lets it go, and the next start tells it again.
QString order_parked(qint64 total, const QString& trade);

}  // namespace orderwords
