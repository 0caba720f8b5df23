/*
 * Builds the address form at fixed dialog-unit positions, loads the province tree, and fills the
 * three cascading combos from the province, city and area stored in the record. Each fill step
 * compares the upper combo's current text with the record and clears the lower level when they
 * differ, so a changed province empties city and area before the next lists are filled. Save trims
 * the typed fields, refuses the first empty field with a message and puts focus there, and
 * otherwise copies every value into m_record and accepts.
 */
#include "CAddAddrDlg.h"

#include "PlainText.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <iterator>

#include "CComboxAutoMatch.h"
#include "DialogStyle.h"
#include "DialogUnits.h"

namespace {

QString qs(const std::u16string& s)
{
    return QString::fromStdU16String(s);
}

// Fills the combo with the names and selects the one equal to wanted (the first when wanted is
// empty; none when it is not listed). Signals stay quiet: the caller cascades itself.
void fillCombo(CComboxAutoMatch& combo, const std::vector<std::u16string>& names, const std::u16string& wanted)
{
    // Without the blocker, resetItems and setCurrentIndex would emit currentIndexChanged and start
    // the province or city cascade halfway through a fill.
    const QSignalBlocker quiet(combo);
    combo.resetItems();
    // For example, an empty wanted value with three names selects index 0. A wanted name that is
    // not in the list leaves -1, so the combo shows no choice. If a name appears twice, the later
    // index wins because the loop keeps overwriting.
    int selected = wanted.empty() && !names.empty() ? 0 : -1;
    for (size_t i = 0; i < names.size(); ++i) {
        combo.addItemText(qs(names[i]));
        if (names[i] == wanted) selected = static_cast<int>(i);
    }
    combo.setCurrentIndex(selected);
}

}  // namespace

CAddAddrDlg::CAddAddrDlg(const AddressInfo& record, QWidget* parent, const std::string& provinceFile)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint),
      m_record(record),
      m_name(new QLineEdit(this)),
      m_mobile(new QLineEdit(this)),
      m_province(new CComboxAutoMatch(this)),
      m_city(new CComboxAutoMatch(this)),
      m_area(new CComboxAutoMatch(this)),
      m_street(new QLineEdit(this)),
      m_default(new QCheckBox(this)),
      m_save(new QPushButton(QStringLiteral("保存"), this))
{
    styleWhiteDialog(*this, kShellDlg9.size(334, 251));
    setWindowTitle(QStringLiteral("Qivora智能云打印"));
    buildControls();
    // The tree must be loaded before any fill. Each fill reads the combo above it, so the order
    // has to be provinces, then cities, then areas.
    m_tree.load(provinceFile);
    fillProvinces();
    fillCities();
    fillAreas();
    // A non-empty street is what marks an existing record. The combos were already matched to the
    // record above, whether or not this branch runs.
    if (!m_record.strAddress.empty()) {
        // Edit fields of one line: what the service stored shows on it, controls gone.
        m_name->setText(plaintext::oneLine(qs(m_record.strName)));
        m_mobile->setText(plaintext::oneLine(qs(m_record.strMobile)));
        m_street->setText(plaintext::oneLine(qs(m_record.strAddress)));
        m_default->setChecked(m_record.nDefault != 0);
    }
}

void CAddAddrDlg::buildControls()
{
    const DialogUnits& du = kShellDlg9;
    const struct {
        const char16_t* text;
        int y;
    } labels[] = {{u"联系人：", 13}, {u"联系电话：", 47}, {u"省份：", 80}, {u"地级市：", 112}, {u"区/县：", 144},
                  {u"详细地址：", 177}, {u"默认：", 207}};
    for (const auto& l : labels) {
        auto* label = new QLabel(QString::fromUtf16(l.text), this);
        label->setGeometry(du.rect(2, l.y - 2, 57, 12));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    const QFont font = cjkFont(QStringLiteral("微软雅黑"), 18, QFont::Light);
    m_name->setGeometry(du.rect(64, 8, 249, 16));
    m_mobile->setGeometry(du.rect(64, 42, 249, 16));
    m_province->setGeometry(du.rect(64, 76, 249, 16));
    m_city->setGeometry(du.rect(64, 108, 249, 16));
    m_area->setGeometry(du.rect(64, 140, 249, 16));
    m_street->setGeometry(du.rect(64, 172, 249, 16));
    m_default->setGeometry(du.rect(64, 206, 16, 10));
    m_save->setGeometry(du.rect(245, 218, 61, 20));
    for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_mobile, m_province, m_city, m_area, m_street, m_save})
        w->setFont(font);
    // QLineEdit truncates text set later to these limits as well, so a longer stored value shows
    // cut short.
    m_name->setMaxLength(32);
    m_mobile->setMaxLength(20);
    m_street->setMaxLength(120);
    m_province->setMaxVisibleItems(15);
    m_city->setMaxVisibleItems(15);
    m_area->setMaxVisibleItems(15);

    connect(m_save, &QPushButton::clicked, this, &CAddAddrDlg::onSave);
    connect(m_province, qOverload<int>(&QComboBox::currentIndexChanged), this, &CAddAddrDlg::onProvinceChanged);
    connect(m_city, qOverload<int>(&QComboBox::currentIndexChanged), this, &CAddAddrDlg::onCityChanged);
}

void CAddAddrDlg::fillProvinces()
{
    // With an empty tree the province combo stays empty. fillCities then sees index -1 and an
    // empty text.
    if (m_tree.empty()) return;
    fillCombo(*m_province, m_tree.provinces(), m_record.strProvince);
}

void CAddAddrDlg::fillCities()
{
    const std::u16string text = m_province->currentText().toStdU16String();
    // Suppose the record holds province P with city C. If the province combo shows P, nothing is
    // cleared. If P is not in the list, the combo text is empty, so the record's province becomes
    // empty and C is dropped.
    if (text != m_record.strProvince) {
        m_record.strProvince = text;
        m_record.strCity.clear();
    }
    // A province without cities (or none chosen) leaves no stale city of another one.
    fillCombo(*m_city, m_tree.cities(m_province->currentIndex()), m_record.strCity);
}

void CAddAddrDlg::fillAreas()
{
    const std::u16string text = m_city->currentText().toStdU16String();
    if (text != m_record.strCity) {
        m_record.strCity = text;
        m_record.strArea.clear();
    }
    // Areas are looked up by both indices, so this has to run after the city combo has been
    // refilled.
    fillCombo(*m_area, m_tree.areas(m_province->currentIndex(), m_city->currentIndex()), m_record.strArea);
}

void CAddAddrDlg::onProvinceChanged()
{
    // A new province means a new city list, and so a new area list: both must be refilled, in this
    // order.
    fillCities();
    fillAreas();
}

void CAddAddrDlg::onCityChanged()
{
    fillAreas();
}

void CAddAddrDlg::onSave()
{
    // Only the typed fields are trimmed. A combo with nothing selected gives an empty current
    // text, which the check below catches.
    const QString texts[] = {m_name->text().trimmed(),     m_mobile->text().trimmed(), m_street->text().trimmed(),
                             m_province->currentText(),    m_city->currentText(),      m_area->currentText()};
    // The message names the first field left empty and the caret goes there.
    const struct {
        const char16_t* ask;
        QWidget* field;
    } asks[] = {{u"请填写联系人", m_name},  {u"请填写联系电话", m_mobile}, {u"请填写详细地址", m_street},
                {u"请选择省份", m_province}, {u"请选择地级市", m_city},    {u"请选择区/县", m_area}};
    // texts and asks share one order, so the first empty entry wins. For example, a name is filled
    // but the mobile is blank: the warning names the mobile and focus goes to m_mobile.
    for (size_t i = 0; i < std::size(texts); ++i) {
        if (texts[i].isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("提示"),
                                 QStringLiteral("信息不完整：") + QString::fromUtf16(asks[i].ask) + QStringLiteral("。"));
            asks[i].field->setFocus();
            return;
        }
    }
    // The record keeps the trimmed forms, not what was typed.
    m_record.strName = texts[0].toStdU16String();
    m_record.strMobile = texts[1].toStdU16String();
    m_record.strAddress = texts[2].toStdU16String();
    m_record.strProvince = texts[3].toStdU16String();
    m_record.strCity = texts[4].toStdU16String();
    m_record.strArea = texts[5].toStdU16String();
    m_record.nDefault = m_default->isChecked() ? 1 : 0;
    accept();
}
