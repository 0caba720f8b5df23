#pragma once
// The device list of the self-service panel: one row per device (name, model, code, state and a
// mark for boxes found on the LAN), one chosen row, and one notification when the user picks a
// row. Rows count from 0 in the order they were added.
#include <QColor>
#include <QFont>
#include <QListWidget>
#include <string>

class QvrUIDeviceList : public QListWidget {
    Q_OBJECT
public:
    enum Role { ModelRole = Qt::UserRole + 1, CodeRole, StateRole, LanRole };

    explicit QvrUIDeviceList(QWidget* parent = nullptr);

    // Appends a row; state is the display state (1 idle, 2 busy, 3 to 5 not available). Its row.
    int addDevice(const std::string& model, const std::u16string& name, const std::string& code, int state, bool lan);
    void set_bk_color(const QColor& color);
    void set_font(const QFont& font);
    // Marks the row as chosen without notifying.
    void set_select(int index);

    // The text shown for a display state.
    static QString stateText(int state);

signals:
    // The user picked this row.
    void deviceSelected(int row);

private:
    bool m_quiet = false;
};
