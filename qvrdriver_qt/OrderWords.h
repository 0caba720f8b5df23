#pragma once
// What order step 2 tells the user of the order itself (its account, address, provider,
// documents, price). What is at stake with its money is the money matter's to say.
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
inline constexpr const char* kRecording = "正在记录支付信息…";
inline constexpr const char* kAddDocuments = "还没有要打印的文件，请点击“上一步”添加。";

QString text(const char* utf8);
QString fen(qint64 amount);

}  // namespace orderwords
