#include "OrderPayWindow.h"

#include "Status.h"

void OrderPayWindow::open(const Config& config, int pay_type, int company_id, qint64 amount, Code code, Ended ended)
{
    m_window = new PayWidget(config, Status::instance()->get_token(), pay_type, company_id, amount, nullptr);
    m_window->set_before_show([this, code = std::move(code)](const PayWidget::Payment& payment, PayWidget::Written shown) {
        m_written = std::move(shown);
        code(payment);
    });
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    // Modal to the whole program (open() would make it modal to a parent it does not have).
    m_window->setWindowModality(Qt::ApplicationModal);
    PayWidget* window = m_window;
    connect(window, &QDialog::finished, this, [this, window, ended = std::move(ended)](int result) {
        m_window = nullptr;
        m_written = nullptr;
        ended(result, window->out_trade_no());
    });
    m_window->show();
}

void OrderPayWindow::entry_written(bool ok)
{
    if (!m_written) return;
    const PayWidget::Written written = std::move(m_written);
    m_written = nullptr;
    // Not written: the window says itself that its code could not be written down, and closes.
    written(ok);
    if (!ok) close();
}

void OrderPayWindow::close()
{
    if (m_window) m_window->reject();
}
