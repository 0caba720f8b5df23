#pragma once
// The address editor: a new delivery address or a change of one. Province, city and district
// come from the province file as a cascade. Saving asks the server off the GUI thread; the
// dialog closes only when the server took the address, else it stays open with the reason.
#include <QDialog>
#include <string>

#include "Address.h"
#include "FillFlag.h"
#include "ProvinceTree.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class AddrModifyWidget : public QDialog {
    Q_OBJECT
public:
    // address: the address to edit (id 0 or none: a new one); it is copied, never changed.
    AddrModifyWidget(const Address* address, const QString& base_url, const QString& token,
                     QWidget* parent = nullptr, const std::string& province_file = ProvinceTree::defaultPath());
    ~AddrModifyWidget() override;

    void fill_provinces();
    void fill_cities();
    void fill_areas();

    // The address as the form holds it, with the edited address's id.
    Address form_address() const;
    // The first missing field's message, or empty when every field is filled.
    QString missing_field() const;

    Address address;

    QLineEdit* led_name;
    QLineEdit* led_phone;
    QLineEdit* led_addr;
    QComboBox* cbx_province;
    QComboBox* cbx_city;
    QComboBox* cbx_area;
    QCheckBox* cb_default;
    QPushButton* pushButton;
    QLabel* lb_message;

private slots:
    void on_cbx_province_currentIndexChanged(int index);
    void on_cbx_city_currentIndexChanged(int index);
    void on_pushButton_clicked();

private:
    void build_form();
    void show_message(const QString& text);

    QString m_base_url;
    QString m_token;
    ProvinceTree m_provinces;
    FillFlag m_fill;
};
