#pragma once
// The small pictures of the mail-order windows, drawn here: round pay-method badges, the
// question mark of the delete confirmation, and the two cards of the order notice.
#include <QIcon>
#include <QImage>

enum class CloudPicture {
    PayBalance,   // orange badge "余"
    PayWechat,    // green badge "微"
    PayAlipay,    // blue badge "支"
    Question,     // yellow badge "?"
    AppCard,      // "APP" card of the order notice
    MiniProgram,  // "小程序" card of the order notice
};

QImage cloudPicture(CloudPicture which, int size);
QIcon cloudIcon(CloudPicture which);
