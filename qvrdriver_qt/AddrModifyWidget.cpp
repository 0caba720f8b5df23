/*
 * Builds and runs the address editor form. The constructor copies the edited address, if there is
 * one, into `address`, fills the text fields and the checkbox from it, loads the province file and
 * fills the three combos in cascade order. Each combo selects the entry whose text equals the
 * stored province, city or district. Changing the province refills cities and then districts, and
 * changing the city refills districts; m_fill is raised during these refills, so the index changes
 * they cause do not start another cascade. Saving checks the form, disables the button, and calls
 * modify when the id is positive and add otherwise.
 */
#include "AddrModifyWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AddressBookApi.h"
#include "BackgroundCall.h"
#include "PlainText.h"

namespace {

QString q(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

// The items are replaced, and wanted is selected only when an item's text matches it exactly.
// Otherwise the combo stays on the index left by refilling, which is 0 when items is not empty and
// -1 when it is.
void fillCombo(QComboBox* combo, const std::vector<std::u16string>& items, const QString& wanted)
{
    combo->clear();
    for (const auto& item : items) combo->addItem(plaintext::oneLine(q(item)));
    const int at = combo->findText(wanted);
    if (at >= 0) combo->setCurrentIndex(at);
}

}  // namespace

AddrModifyWidget::AddrModifyWidget(const Address* edited, const QString& base_url, const QString& token,
                                   QWidget* parent, const std::string& province_file)
    : QDialog(parent), m_base_url(base_url), m_token(token)
{
    // Without an edited address, `address` keeps its defaults: id 0, empty texts and not default.
    if (edited) address.copy(*edited);
    build_form();
    setWindowIcon(QIcon(QStringLiteral(":/img/main.ico")));
    setWindowTitle(QStringLiteral("Veruzezadirudor - 收件信息"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    led_name->setText(address.name);
    led_phone->setText(address.mobile);
    led_addr->setText(address.address);
    cb_default->setChecked(address.is_default != 0);
    // The tree must be loaded before the fills. The fills must also run in this order, because
    // cities read the province combo's current index, and districts read both the province and
    // city indexes.
    m_provinces.load(province_file);
    fill_provinces();
    fill_cities();
    fill_areas();
    // The slots are connected only after the first fills, so those fills never reach the change
    // handlers.
    QMetaObject::connectSlotsByName(this);
}

AddrModifyWidget::~AddrModifyWidget() = default;

void AddrModifyWidget::build_form()
{
    setObjectName(QStringLiteral("AddrModifyWidget"));
    setFixedSize(614, 385);
    const QFont font(QStringLiteral("新宋体"), 12);
    const char* captions[] = {"收件人：", "联系电话：", "省份：", "地级市：", "区/县：", "详细地址："};
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(QString::fromUtf8(captions[i]), this);
        // The labels sit at y = 27+50i, that is 27, 77, …, 277, each 5 px below its field at 22,
        // 72, …, 272.
        label->setGeometry(8, 27 + 50 * i, 111, 24);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    auto edit = [&](const char* name, int y) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(128, y, 421, 31);
        e->setFont(font);
        return e;
    };
    auto combo = [&](const char* name, int y) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(128, y, 421, 31);
        c->setFont(font);
        return c;
    };
    led_name = edit("led_name", 22);
    led_phone = edit("led_phone", 72);
    cbx_province = combo("cbx_province", 122);
    cbx_city = combo("cbx_city", 172);
    cbx_area = combo("cbx_area", 222);
    led_addr = edit("led_addr", 272);
    led_name->setMaxLength(40);
    led_phone->setMaxLength(20);
    led_addr->setMaxLength(120);
    cb_default = new QCheckBox(QStringLiteral("默认"), this);
    cb_default->setObjectName(QStringLiteral("cb_default"));
    cb_default->setGeometry(130, 332, 60, 18);
    lb_message = new QLabel(this);
    lb_message->setObjectName(QStringLiteral("lb_message"));
    lb_message->setGeometry(200, 330, 250, 41);
    lb_message->setStyleSheet(QStringLiteral("color:red;"));
    lb_message->setWordWrap(true);
    pushButton = new QPushButton(QStringLiteral("保存"), this);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setGeometry(459, 330, 91, 41);
    pushButton->setFont(font);
}

void AddrModifyWidget::fill_provinces()
{
    // begin/end mark the refill so that on_cbx_province_currentIndexChanged returns early while it
    // runs.
    m_fill.begin();
    fillCombo(cbx_province, m_provinces.provinces(), address.province);
    m_fill.end();
}

void AddrModifyWidget::fill_cities()
{
    m_fill.begin();
    fillCombo(cbx_city, m_provinces.cities(cbx_province->currentIndex()), address.city);
    m_fill.end();
}

void AddrModifyWidget::fill_areas()
{
    m_fill.begin();
    fillCombo(cbx_area, m_provinces.areas(cbx_province->currentIndex(), cbx_city->currentIndex()), address.area);
    m_fill.end();
}

void AddrModifyWidget::on_cbx_province_currentIndexChanged(int)
{
    if (m_fill.active()) return;
    fill_cities();
    fill_areas();
}

void AddrModifyWidget::on_cbx_city_currentIndexChanged(int)
{
    if (m_fill.active()) return;
    fill_areas();
}

Address AddrModifyWidget::form_address() const
{
    Address a;
    // The id comes from the edited address, so saving an existing address goes to modify.
    a.id = address.id;
    a.name = led_name->text().trimmed();
    a.mobile = led_phone->text().trimmed();
    a.province = cbx_province->currentText();
    a.city = cbx_city->currentText();
    a.area = cbx_area->currentText();
    a.address = led_addr->text().trimmed();
    a.is_default = cb_default->isChecked() ? 1 : 0;
    // full_address and summary are rebuilt from the trimmed form values.
    a.derive_texts();
    return a;
}

QString AddrModifyWidget::missing_field() const
{
    // Fields are checked in form order and the first empty one's message is returned. Because
    // form_address trims, a name of only spaces counts as empty.
    const Address a = form_address();
    const std::pair<const QString*, const char*> fields[] = {
        {&a.name, "请填写收件人"},   {&a.mobile, "请填写联系电话"}, {&a.province, "请选择省份"},
        {&a.city, "请选择地级市"},   {&a.area, "请选择区/县"},      {&a.address, "请填写详细地址"},
    };
    for (const auto& [value, message] : fields)
        if (value->isEmpty()) return QString::fromUtf8(message);
    return {};
}

void AddrModifyWidget::show_message(const QString& text)
{
    plaintext::setText(lb_message, text);
}

void AddrModifyWidget::on_pushButton_clicked()
{
    const QString missing = missing_field();
    if (!missing.isEmpty()) {
        show_message(missing);
        return;
    }
    show_message(QString());
    // The button stays disabled until the reply arrives, so a second click cannot send the address
    // twice.
    pushButton->setEnabled(false);
    const AddressRecord record = form_address().to_record();
    const AddressBookApi api(m_base_url.toStdString(), m_token.toStdString());
    runInBackground<AddressResult>(
        this, [api, record] { return record.id > 0 ? api.modify(record) : api.add(record); },
        [this](AddressResult result) {
            pushButton->setEnabled(true);
            // accept() closes the dialog as Accepted, which makes the list reload. On failure the
            // form stays as it was and shows the server's message.
            if (result.ok) accept();
            else show_message(QString::fromStdString(result.message));
        });
}
