#include "CloudWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>

#include "AddrListWidget.h"
#include "AddressBookApi.h"
#include "BackgroundCall.h"
#include "Config.h"
#include "QvrUIFileList.h"
#include "ServicerList.h"
#include "SingleInstance.h"
#include "Status.h"

namespace {

const char* kComboStyle =
    "QComboBox { background-color: white; }QComboBox QAbstractItemView:item{font-family: "
    "PingFangSC-Regular;font-size:12px;min-height:30px;min-width:20px;}";

}  // namespace

CloudWidget::CloudWidget(QWidget* parent) : CloudWidget(*Config::instance(), parent) {}

CloudWidget::CloudWidget(const Config& config, QWidget* parent) : QWidget(parent), m_base_url(config.get_url())
{
    build_form();
    build_file_list(config);
    m_servicers = new ServicerList(this);
    QMetaObject::connectSlotsByName(this);
    update_enabled();
    // After the window is on the screen.
    QTimer::singleShot(50, this, &CloudWidget::delayed_init);
}

CloudWidget::~CloudWidget() = default;

void CloudWidget::build_form()
{
    setObjectName(QStringLiteral("CloudWidget"));
    resize(908, 378);
    auto* label_addr = new QLabel(QStringLiteral("收件信息："), this);
    label_addr->setGeometry(12, 15, 84, 16);
    cbx_addr = new QComboBox(this);
    cbx_addr->setObjectName(QStringLiteral("cbx_addr"));
    cbx_addr->setGeometry(98, 9, 401, 31);
    btn_addr = new QPushButton(this);
    btn_addr->setObjectName(QStringLiteral("btn_addr"));
    btn_addr->setGeometry(500, 10, 41, 31);
    btn_addr->setFlat(true);
    btn_addr->setIcon(QIcon(QStringLiteral(":/img/modify.png")));
    btn_addr->setIconSize(QSize(28, 28));
    btn_addr->setToolTip(QStringLiteral("管理收件信息"));
    auto* label_servicer = new QLabel(QStringLiteral("服务商："), this);
    label_servicer->setGeometry(567, 16, 70, 16);
    cbx_servicer = new QComboBox(this);
    cbx_servicer->setObjectName(QStringLiteral("cbx_servicer"));
    cbx_servicer->setGeometry(640, 10, 221, 31);
    auto* delegate = new QStyledItemDelegate(this);
    for (QComboBox* c : {cbx_addr, cbx_servicer}) {
        c->setItemDelegate(delegate);
        c->setStyleSheet(QString::fromUtf8(kComboStyle));
    }
    btn_next = new QPushButton(QStringLiteral("下 一 步"), this);
    btn_next->setObjectName(QStringLiteral("btn_next"));
    btn_next->setGeometry(670, 302, 211, 51);
    btn_next->setFont(QFont(QStringLiteral("黑体"), 20));
    btn_next->setStyleSheet(QStringLiteral(
        "QPushButton{ background-color: rgb(0, 168, 255); border:1px solid gray; color:white; }QPushButton:hover{ "
        "background-color: rgb(6, 130, 204);}"));
}

void CloudWidget::build_file_list(const Config& config)
{
    Status* status = Status::instance();
    m_file_list = new QvrUIFileList(config, status->get_token(), status->get_user_id(), nullptr, this);
    if (!status->drag_enabled) m_file_list->set_dragEnter_enable(false);
    // Documents handed over by later starts of the program, also those that came before the list.
    if (SingleInstance* running = SingleInstance::claimed()) {
        m_file_list->set_path_source([running = QPointer<SingleInstance>(running)] {
            return running ? running->take_pending() : QStringList();
        });
    }
}

bool CloudWidget::is_loading() const
{
    return m_loading_addresses || m_servicers->is_loading();
}

void CloudWidget::update_enabled()
{
    const bool idle = !is_loading();
    cbx_addr->setEnabled(idle);
    cbx_servicer->setEnabled(idle);
    btn_addr->setEnabled(idle && !m_book);
}

const Address* CloudWidget::current_address() const
{
    const int i = cbx_addr->currentIndex();
    return i >= 0 && i < m_addresses.size() ? &m_addresses[i] : nullptr;
}

Servicer* CloudWidget::current_servicer() const
{
    return m_servicers->at(cbx_servicer->currentIndex());
}

void CloudWidget::delayed_init()
{
    load_addresses(0);
}

void CloudWidget::load_addresses(qint64 keep_id)
{
    const quint64 generation = ++m_address_generation;
    m_loading_addresses = true;
    update_enabled();
    const AddressBookApi api(m_base_url.toStdString(), Status::instance()->get_token().toStdString());
    using Result = std::optional<std::vector<AddressRecord>>;
    runInBackground<Result>(
        this, [api] { return api.list(); },
        [this, generation, keep_id](Result result) {
            if (generation != m_address_generation) return;
            m_loading_addresses = false;
            // A failed request keeps the book as it was shown.
            if (result) {
                m_addresses.clear();
                for (const AddressRecord& r : *result) m_addresses.append(Address::from_record(r));
            }
            fill_addresses(keep_id);
            reload_servicers();
        });
}

void CloudWidget::fill_addresses(qint64 keep_id)
{
    m_fill.begin();
    cbx_addr->clear();
    int current = 0;
    for (int i = 0; i < m_addresses.size(); ++i) {
        cbx_addr->addItem(m_addresses[i].summary);
        if (keep_id == 0 && m_addresses[i].is_default) current = i;
    }
    for (int i = 0; keep_id != 0 && i < m_addresses.size(); ++i)
        if (m_addresses[i].id == keep_id) current = i;
    if (!m_addresses.isEmpty()) cbx_addr->setCurrentIndex(current);
    cbx_addr->setToolTip(cbx_addr->currentText());
    m_fill.end();
}

void CloudWidget::reload_servicers()
{
    const Address* address = current_address();
    if (!address) {
        update_enabled();
        apply_servicer();
        return;
    }
    Status* status = Status::instance();
    m_servicers->set(status->get_token(), status->get_user_id(), *address);
    m_servicers->load(m_base_url, [this](bool) {
        m_fill.begin();
        cbx_servicer->clear();
        cbx_servicer->addItems(m_servicers->names());
        m_fill.end();
        update_enabled();
        apply_servicer();
    });
    update_enabled();
}

void CloudWidget::apply_servicer()
{
    Servicer* servicer = current_servicer();
    m_file_list->update_servicer(servicer);
    emit servicer_changed(servicer);
}

void CloudWidget::on_cbx_addr_currentIndexChanged(int)
{
    if (m_fill.active()) return;
    cbx_addr->setToolTip(cbx_addr->currentText());
    reload_servicers();
}

void CloudWidget::on_cbx_servicer_currentIndexChanged(int)
{
    if (m_fill.active()) return;
    apply_servicer();
}

void CloudWidget::on_btn_addr_clicked()
{
    if (m_book) return;
    m_book = new AddrListWidget(m_base_url, Status::instance()->get_token(), this);
    m_book->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_book, &QDialog::finished, this, [this] {
        const Address* previous = current_address();
        // No pick keeps the address that was chosen before, found again by id.
        const qint64 keep = m_book->selected_id != 0 ? m_book->selected_id : (previous ? previous->id : 0);
        m_book = nullptr;
        load_addresses(keep);
    });
    update_enabled();
    m_book->open();
}

void CloudWidget::on_btn_next_clicked()
{
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title = QStringLiteral("提示");
    QString text;
    switch (m_file_list->is_param_ok()) {
        case 0:
            emit go_next();
            return;
        case 1:
            text = QStringLiteral("请添加文件。\n谢谢！");
            break;
        case 2:
            text = QStringLiteral("部分文件转码未完成，请稍等。\n谢谢！");
            break;
        default:
            icon = QMessageBox::Warning;
            title = QStringLiteral("错误");
            text = QStringLiteral("部分文件因服务商未设置价格，无法正确计算价格，请联系服务商解决。\n谢谢！");
            break;
    }
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
