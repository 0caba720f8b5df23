#pragma once
// Dialog layouts are kept in dialog units; these scales turn them into pixels for the dialog fonts.
#include <QRect>
#include <cmath>

struct DialogUnits {
    double x;
    double y;

    int px(int units) const { return static_cast<int>(std::lround(units * x)); }
    int py(int units) const { return static_cast<int>(std::lround(units * y)); }
    QRect rect(int left, int top, int width, int height) const
    {
        return QRect(px(left), py(top), px(width), py(height));
    }
    QSize size(int width, int height) const { return QSize(px(width), py(height)); }
};

// "MS Shell Dlg" 8 points (wait window) and 9 points (login windows; square so QR codes stay square).
inline constexpr DialogUnits kShellDlg8{1.5, 1.625};
inline constexpr DialogUnits kShellDlg9{1.75, 1.75};
