#pragma once
// The print-options panel of the mail-order program. It edits the options of one document row and
// keeps none of its own: every change goes straight into the row, followed by update_info, which
// rewrites the row's option line and its price. It offers only what the row's provider offers.
//
// Page range and copies stay within 1 <= first <= last <= the document's pages and
// 1 <= copies <= PrintPrice::kMaxCopies. A page above its limit is refused at once with a note and
// the field falls back to the highest page allowed; copies above the cap become the cap. A number
// that more typing could still make valid (a last page below the first one, a 0) is not written to
// the row, and the field shows the row's value again when editing ends.
#include <QPointer>
#include <QWidget>
#include <initializer_list>

#include "FillFlag.h"

class QComboBox;
class QMessageBox;
class QLineEdit;
class QPushButton;
class QvrUIFile;

class QvrUIFileConfig : public QWidget {
    Q_OBJECT
public:
    explicit QvrUIFileConfig(QWidget* parent = nullptr);
    ~QvrUIFileConfig() override;

    // Binds the panel to that row (nullptr unbinds it) and shows the row's options.
    void set_file(QvrUIFile* file);
    QvrUIFile* file() const { return m_file; }


private slots:
    void on_led_begin_textChanged(const QString& arg1);
    void on_led_end_textChanged(const QString& arg1);
    void on_led_copies_textChanged(const QString& arg1);
    void on_btn_copies_sub_clicked();
    void on_btn_copies_add_clicked();
    void on_btn_black_clicked();
    void on_btn_color_clicked();
    void on_btn_single_clicked();
    void on_btn_duplex_long_clicked();
    void on_btn_duplex_short_clicked();
    void on_cbx_size_currentIndexChanged(int index);
    void on_cbx_material_currentIndexChanged(int index);
    void on_cbx_bind_currentIndexChanged(int index);

private:
    void build_form();
    QLineEdit* add_number_field(const char* name, const QRect& geometry);
    QPushButton* add_button(const char* name, const QString& text, const QRect& geometry, int points);
    QComboBox* add_combo(const char* name, const QRect& geometry);
    // Moves the selected style within one group of option buttons.
    void select(QPushButton* chosen, std::initializer_list<QPushButton*> group);
    void fill_materials(const QString& size_text);
    void set_copies(long long copies);
    void show_number(QLineEdit* field, int value);
    // Shows the row's values again in fields left holding numbers that were not taken.
    void show_row_values();
    void refuse_page(QLineEdit* field, int shown);
    void refresh_row();
    int page_limit() const;

    QString m_style_selected;
    QString m_style_unselected;
    QPointer<QvrUIFile> m_file;
    QPointer<QMessageBox> m_note;  // the open page-limit note, so a burst of refusals shows one
    FillFlag m_fill;

    QLineEdit* led_begin = nullptr;
    QLineEdit* led_end = nullptr;
    QLineEdit* led_copies = nullptr;
    QPushButton* btn_copies_sub = nullptr;
    QPushButton* btn_copies_add = nullptr;
    QPushButton* btn_black = nullptr;
    QPushButton* btn_color = nullptr;
    QPushButton* btn_single = nullptr;
    QPushButton* btn_duplex_long = nullptr;
    QPushButton* btn_duplex_short = nullptr;
    QComboBox* cbx_size = nullptr;
    QComboBox* cbx_material = nullptr;
    QComboBox* cbx_bind = nullptr;
};
