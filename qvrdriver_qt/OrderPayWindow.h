#pragma once
// The QR pay window of a new code of the order: the window asks the service for the code, and the
// code shows only once its entry is in the money journal (the page says so); when the entry could
// not be written, the window says so and closes, and nothing can be paid there. How the window
// ended goes to the page with the trade it showed (empty: none showed).
#include <QObject>
#include <QPointer>
#include <functional>

#include "PayWidget.h"

class Config;

class OrderPayWindow : public QObject {
    Q_OBJECT
public:
    // The service gave this code; it waits for entry_written().
    using Code = std::function<void(const PayWidget::Payment&)>;
    using Ended = std::function<void(int result, const QString& trade)>;

    explicit OrderPayWindow(QObject* parent) : QObject(parent) {}
    void open(const Config& config, int pay_type, int company_id, qint64 amount, Code code, Ended ended);
    // The code's entry is in the journal (it shows), or could not be written (it never shows).
    void entry_written(bool ok);
    // A code waits for its entry.
    bool awaiting_entry() const { return bool(m_written); }
    PayWidget* window() const { return m_window; }
    // Asks once more whether it was paid, and ends.
    void close();

private:
    QPointer<PayWidget> m_window;
    PayWidget::Written m_written;
};
