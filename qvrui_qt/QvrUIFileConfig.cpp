/*
 * Builds a fixed-geometry print-options form and writes each edit straight into the bound
 * QvrUIFile row, then calls refresh_row. set_file fills the provider-dependent choices while
 * m_fill is active, so the combo slots ignore the refill. It then replays the row's values through
 * the click handlers to style the buttons, and finishes through fill_materials, which stores size
 * and material. The three number fields are checked on every keystroke in their textChanged slots.
 * When editing ends, show_row_values puts back the row's value in any field left holding a number
 * that was not taken.
 */
#include "QvrUIFileConfig.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <algorithm>
#include <limits>

#include "OptionCodes.h"
#include "PlainText.h"
#include "PrintPrice.h"
#include "QvrUIFile.h"
#include "Servicer.h"

namespace {

// Style sheet of the chosen button in a group; select gives every other button of the group
// kStyleUnselected.
const char* kStyleSelected =
    "QPushButton{ background-color: rgb(0, 168, 255); border:1px solid white; color:white; }QPushButton:hover{ "
    "background-color: rgb(6, 130, 204);}";
const char* kStyleUnselected =
    "QPushButton{ background-color: rgb(255, 255, 255); border:1px solid gray; color:black; }QPushButton:hover{ "
    "background-color: rgb(6, 130, 204);}";
const char* kComboStyle =
    "QComboBox { background-color: white; }QComboBox QAbstractItemView:item{font-family: "
    "PingFangSC-Regular;font-size:12px;min-height:30px;min-width:20px;}";

// Every widget of the panel uses this one family; only the size varies: 12 points for most, 9 for
// the three two-line duplex-row buttons.
QFont panelFont(int points)
{
    return QFont(QStringLiteral("新宋体"), points);
}

// The fallback CJK font is taller than the Windows one: a box drawn for it grows to what its text
// needs, about the same middle, so digits and captions are not cut at the border.
QRect tallEnough(const QRect& drawn, int needed)
{
    // Worked example: drawn {192, 26, 24, 22} with needed 28 gives height 28; the centre y is (26
    // + 47) / 2 = 36, so the top is 36 + 1 - 14 = 23. With needed 22 or less, the rect is
    // unchanged (36 + 1 - 11 = 26).
    const int height = std::max(drawn.height(), needed);
    return QRect(drawn.x(), drawn.center().y() + 1 - height / 2, drawn.width(), height);
}

// The digits of a field as a number; -1 for an empty field. Numbers too long for any limit read as
// the largest value, so they are refused like any other number above the limit.
long long fieldNumber(const QString& text)
{
    if (text.isEmpty()) return -1;
    // Every 18-digit string fits in a long long, whose maximum has 19 digits. The cut keeps
    // toLongLong from failing and returning 0, which would read as a low number instead of a
    // refused high one.
    if (text.size() > 18) return std::numeric_limits<long long>::max();
    return text.toLongLong();
}

}  // namespace

QvrUIFileConfig::QvrUIFileConfig(QWidget* parent)
    : QWidget(parent),
      m_style_selected(QString::fromUtf8(kStyleSelected)),
      m_style_unselected(QString::fromUtf8(kStyleUnselected))
{
    build_form();
    // Links the on_<objectName>_<signal> slots, so it must follow build_form, which sets those
    // object names.
    QMetaObject::connectSlotsByName(this);
    // Each field restores the row's value when editing ends, undoing numbers the textChanged slots
    // did not write.
    for (QLineEdit* field : {led_begin, led_end, led_copies})
        connect(field, &QLineEdit::editingFinished, this, &QvrUIFileConfig::show_row_values);
}

QvrUIFileConfig::~QvrUIFileConfig() = default;

void QvrUIFileConfig::build_form()
{
    setObjectName(QStringLiteral("QvrUIFileConfig"));
    setWindowTitle(QStringLiteral("Form"));
    resize(343, 378);
    struct Caption {
        const char* name;
        const char* text;
        QRect geometry;
    };
    // The names label to label_7 keep the form's object names; each rect is the caption as drawn.
    const Caption captions[] = {
        {"label", "打印范围：", {20, 26, 81, 20}},   {"label_2", "打印份数：", {21, 67, 81, 20}},
        {"label_3", "打印颜色：", {20, 112, 81, 20}}, {"label_4", "纸张大小：", {19, 218, 81, 20}},
        {"label_5", "纸张材质：", {19, 270, 81, 20}}, {"label_6", "单/双面：", {19, 167, 81, 20}},
        {"label_7", "装订类型：", {19, 320, 81, 20}},
    };
    for (const Caption& c : captions) {
        auto* label = new QLabel(QString::fromUtf8(c.text), this);
        label->setObjectName(QString::fromLatin1(c.name));
        // Right edges as drawn; the fallback CJK font runs wider than the Windows one, so the
        // captions may use the margin on their left.
        label->setGeometry(QRect(QPoint(0, c.geometry.top()), c.geometry.bottomRight()));
        label->setFont(panelFont(12));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    auto* to = new QLabel(QStringLiteral("至"), this);
    to->setObjectName(QStringLiteral("label_8"));
    to->setFont(panelFont(12));
    to->setAlignment(Qt::AlignCenter);
    // The connector caption between the first-page and last-page fields.
    to->setGeometry(tallEnough({192, 26, 24, 22}, to->sizeHint().height()));

    // The object names here must match the slot names, or connectSlotsByName leaves the slot
    // unconnected.
    led_begin = add_number_field("led_begin", {125, 26, 51, 22});
    led_end = add_number_field("led_end", {231, 27, 51, 22});
    led_copies = add_number_field("led_copies", {171, 67, 61, 22});
    btn_copies_sub = add_button("btn_copies_sub", QStringLiteral("-"), {125, 68, 31, 20}, 12);
    btn_copies_add = add_button("btn_copies_add", QStringLiteral("+"), {250, 68, 31, 20}, 12);
    btn_black = add_button("btn_black", QStringLiteral("黑白"), {120, 110, 61, 31}, 12);
    btn_color = add_button("btn_color", QStringLiteral("彩色"), {220, 110, 61, 31}, 12);
    btn_single = add_button("btn_single", QStringLiteral("单面"), {120, 160, 51, 41}, 9);
    btn_duplex_long = add_button("btn_duplex_long", QStringLiteral("双面\n长边翻转"), {180, 160, 61, 41}, 9);
    btn_duplex_short = add_button("btn_duplex_short", QStringLiteral("双面\n短边翻转"), {250, 160, 61, 41}, 9);

    // One delegate serves all three combos and is owned by the panel, so it outlives each of them.
    auto* delegate = new QStyledItemDelegate(this);
    cbx_size = add_combo("cbx_size", {121, 215, 161, 31});
    cbx_material = add_combo("cbx_material", {121, 267, 161, 31});
    cbx_bind = add_combo("cbx_bind", {121, 317, 161, 31});
    for (QComboBox* combo : {cbx_size, cbx_material, cbx_bind}) combo->setItemDelegate(delegate);
}

QLineEdit* QvrUIFileConfig::add_number_field(const char* name, const QRect& geometry)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    field->setFont(panelFont(12));
    field->setGeometry(tallEnough(geometry, field->sizeHint().height()));
    field->setAlignment(Qt::AlignCenter);
    // The validator is parented to its field; it lets through only digits, so fieldNumber sees no
    // sign or spaces.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+$")), field));
    return field;
}

QPushButton* QvrUIFileConfig::add_button(const char* name, const QString& text, const QRect& geometry, int points)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(panelFont(points));
    return button;
}

QComboBox* QvrUIFileConfig::add_combo(const char* name, const QRect& geometry)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setGeometry(geometry);
    combo->setFont(panelFont(12));
    combo->setStyleSheet(QString::fromUtf8(kComboStyle));
    return combo;
}

void QvrUIFileConfig::set_file(QvrUIFile* file)
{
    // A null row, or one without a provider, is still bound, but nothing is refilled or shown; the
    // slots then see m_file and return early for null.
    m_file = file;
    if (!file || !file->m_servicer) return;
    const Servicer* s = file->m_servicer;

    // While m_fill is active, the combo slots return at once, so clear and addItem write no
    // passing selection into the row.
    m_fill.begin();
    btn_color->setVisible(OptionCodes::offers_color(s));
    const bool duplex = OptionCodes::offers_duplex(s);
    btn_duplex_long->setVisible(duplex);
    btn_duplex_short->setVisible(duplex);
    cbx_size->clear();
    // The service's names are shown as plain, bounded text; the size's own name is its key.
    for (const QString& size : s->sizes) plaintext::addItem(cbx_size, plaintext::oneLine(size), size);
    cbx_bind->clear();
    for (const QString& binding : s->bindings) plaintext::addItem(cbx_bind, plaintext::oneLine(binding));
    // An index this provider's list has no binding for (one left from another provider) starts over.
    if (file->m_binding < 0 || file->m_binding >= s->bindings.size()) file->m_binding = 0;
    cbx_bind->setCurrentIndex(s->bindings.isEmpty() ? -1 : file->m_binding);
    // A size the provider does not offer gives way to its first size, with that size's materials.
    const int size = cbx_size->findData(OptionCodes::toText_size(file->m_size));
    // When the size is not found, the combo keeps the first item, which the first addItem after
    // clear made current.
    if (size >= 0) cbx_size->setCurrentIndex(size);
    m_fill.end();

    // setText emits textChanged here, so each stored value passes through its slot's checks and
    // refresh_row.
    show_number(led_begin, file->m_start_page);
    show_number(led_end, file->m_end_page);
    show_number(led_copies, file->m_copies);
    // The handlers restyle the group and write back the value: any nonzero color becomes 1, and
    // any duplex value other than 0 or 1 becomes 2.
    m_file->m_color != 0 ? on_btn_color_clicked() : on_btn_black_clicked();
    if (m_file->m_duplex == 0)
        on_btn_single_clicked();
    else if (m_file->m_duplex == 1)
        on_btn_duplex_long_clicked();
    else
        on_btn_duplex_short_clicked();
    // Runs after m_fill.end, so the material slot it calls at its end does store into the row.
    fill_materials(cbx_size->currentData().toString());
}

void QvrUIFileConfig::show_number(QLineEdit* field, int value)
{
    field->setText(QString::number(value));
}

void QvrUIFileConfig::show_row_values()
{
    if (!m_file) return;
    // The values are read once, before any field is rewritten.
    const std::pair<QLineEdit*, int> fields[] = {
        {led_begin, m_file->m_start_page}, {led_end, m_file->m_end_page}, {led_copies, m_file->m_copies}};
    for (const auto& [field, value] : fields) {
        // Blocked, so the textChanged slot does not run again and refresh the row for a value it
        // already holds.
        const QSignalBlocker quiet(field);
        show_number(field, value);
    }
}

void QvrUIFileConfig::refresh_row()
{
    if (m_file) m_file->update_info();
}

// The document's page count; while it is unknown the last page cannot be raised.
int QvrUIFileConfig::page_limit() const
{
    // With no known page count (0 or less), the limit is the current last page, so a larger number
    // is refused.
    return m_file->m_page_count > 0 ? m_file->m_page_count : m_file->m_end_page;
}

void QvrUIFileConfig::refuse_page(QLineEdit* field, int shown)
{
    // m_note turns null once the note closes and deletes itself; until then, further refusals
    // reuse the open note.
    if (!m_note) {
        m_note = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("不能超过文件页数"),
                                 QMessageBox::Ok, this);
        m_note->setAttribute(Qt::WA_DeleteOnClose);
        m_note->open();
    }
    // setText re-enters the field's slot with the allowed value, which is then taken. Example:
    // last page 10, typing 25 as the first page shows 10 and stores 10.
    show_number(field, shown);
}

void QvrUIFileConfig::on_led_begin_textChanged(const QString& arg1)
{
    const long long n = fieldNumber(arg1);
    if (!m_file || n < 0) return;
    if (n > m_file->m_end_page) return refuse_page(led_begin, m_file->m_end_page);
    // An empty field returned above; a 0 stays shown but is not stored.
    if (n < 1) return;
    m_file->m_start_page = static_cast<int>(n);
    refresh_row();
}

void QvrUIFileConfig::on_led_end_textChanged(const QString& arg1)
{
    const long long n = fieldNumber(arg1);
    if (!m_file || n < 0) return;
    // Above the document's pages the field falls back to the last page there is.
    if (n > page_limit()) return refuse_page(led_end, page_limit());
    // A last page below the first is left in the field for further typing, and editingFinished
    // restores the row's value.
    if (n < 1 || n < m_file->m_start_page) return;
    m_file->m_end_page = static_cast<int>(n);
    refresh_row();
}

void QvrUIFileConfig::on_led_copies_textChanged(const QString& arg1)
{
    const long long n = fieldNumber(arg1);
    if (!m_file || n < 0) return;
    // The field is rewritten with the cap, which re-enters this slot and stores the cap.
    if (n > PrintPrice::kMaxCopies) return show_number(led_copies, PrintPrice::kMaxCopies);
    if (n < 1) return;
    m_file->m_copies = static_cast<int>(n);
    refresh_row();
}

void QvrUIFileConfig::set_copies(long long copies)
{
    if (!m_file) return;
    // Example: "-" on 1 asks for 0, which becomes 1; "-" on an empty field asks for max(-1, 0) - 1
    // = -1, also 1.
    const int c = static_cast<int>(std::clamp<long long>(copies, 1, PrintPrice::kMaxCopies));
    // The slot is blocked, and the count is stored directly below, so it is written exactly once.
    const QSignalBlocker quiet(led_copies);
    show_number(led_copies, c);
    m_file->m_copies = c;
    refresh_row();
}

void QvrUIFileConfig::on_btn_copies_sub_clicked()
{
    set_copies(std::max(fieldNumber(led_copies->text()), 0LL) - 1);
}

void QvrUIFileConfig::on_btn_copies_add_clicked()
{
    const long long n = std::max(fieldNumber(led_copies->text()), 0LL);
    // At or above the cap, the number is passed on unchanged, and set_copies clamps it to the cap.
    set_copies(n >= PrintPrice::kMaxCopies ? n : n + 1);
}

void QvrUIFileConfig::select(QPushButton* chosen, std::initializer_list<QPushButton*> group)
{
    for (QPushButton* button : group) button->setStyleSheet(button == chosen ? m_style_selected : m_style_unselected);
}

void QvrUIFileConfig::on_btn_black_clicked()
{
    if (!m_file) return;
    select(btn_black, {btn_black, btn_color});
    m_file->m_color = 0;
    refresh_row();
}

void QvrUIFileConfig::on_btn_color_clicked()
{
    if (!m_file) return;
    select(btn_color, {btn_black, btn_color});
    m_file->m_color = 1;
    refresh_row();
}

void QvrUIFileConfig::on_btn_single_clicked()
{
    if (!m_file) return;
    select(btn_single, {btn_single, btn_duplex_long, btn_duplex_short});
    m_file->m_duplex = 0;
    refresh_row();
}

void QvrUIFileConfig::on_btn_duplex_long_clicked()
{
    if (!m_file) return;
    select(btn_duplex_long, {btn_single, btn_duplex_long, btn_duplex_short});
    m_file->m_duplex = 1;
    refresh_row();
}

void QvrUIFileConfig::on_btn_duplex_short_clicked()
{
    if (!m_file) return;
    select(btn_duplex_short, {btn_single, btn_duplex_long, btn_duplex_short});
    m_file->m_duplex = 2;
    refresh_row();
}

void QvrUIFileConfig::on_cbx_size_currentIndexChanged(int)
{
    // Refills during set_file or fill_materials are ignored; set_file calls fill_materials itself
    // afterwards.
    if (m_fill.active() || !m_file || !m_file->m_servicer) return;
    fill_materials(cbx_size->currentData().toString());
}

// Refills the materials of that size, keeps the row's material when the size offers it (else the
// first one) and stores size and material. Each item carries the material's id, which is the row's
// material code and the key of its price rule.
void QvrUIFileConfig::fill_materials(const QString& size_text)
{
    if (!m_file || !m_file->m_servicer) return;
    m_fill.begin();
    cbx_material->clear();
    // An unknown size gives an empty list, so the combo stays empty (index -1) and the material
    // slot stores 1.
    for (const PaperMaterial& m : m_file->m_servicer->paper_materials.value(size_text))
        plaintext::addItem(cbx_material, plaintext::oneLine(m.name), m.id);
    const int kept = cbx_material->findData(m_file->m_material);
    // When the stored material is missing, the first material stays current, since adding items to
    // an emptied combo selects index 0.
    if (kept >= 0) cbx_material->setCurrentIndex(kept);
    m_fill.end();
    // The size code is stored only after the refill, even when the size came from a user's pick.
    m_file->m_size = OptionCodes::toNumber_size(size_text);
    // Called directly, because the index change made during the refill was ignored under m_fill.
    on_cbx_material_currentIndexChanged(cbx_material->currentIndex());
}

void QvrUIFileConfig::on_cbx_material_currentIndexChanged(int index)
{
    if (m_fill.active() || !m_file) return;
    // An empty material list stores material 1.
    m_file->m_material = index >= 0 ? cbx_material->itemData(index).toInt() : 1;
    refresh_row();
}

void QvrUIFileConfig::on_cbx_bind_currentIndexChanged(int index)
{
    if (m_fill.active() || !m_file) return;
    // The row stores a position in the provider's bindings list; set_file resets it to 0 when
    // another provider's list is shorter.
    m_file->m_binding = index;
    refresh_row();
}
