#pragma once
// Edits one shipping address: contact, mobile, province, city and district from the cascading
// lists of config/province.json, street and the default flag. Save checks that nothing is empty
// and keeps the values in record(); it sends nothing (the address book does).
#include <QDialog>

#include "ProvinceTree.h"
#include "core/AddressInfo.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class CComboxAutoMatch;

class CAddAddrDlg : public QDialog {
    Q_OBJECT
public:
    // record: the address to edit, or an empty one to add. provinceFile: the division list.
    explicit CAddAddrDlg(const AddressInfo& record, QWidget* parent = nullptr,
                         const std::string& provinceFile = ProvinceTree::defaultPath());

    const AddressInfo& record() const { return m_record; }

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* mobileEdit() const { return m_mobile; }
    QLineEdit* streetEdit() const { return m_street; }
    CComboxAutoMatch* provinceCombo() const { return m_province; }
    CComboxAutoMatch* cityCombo() const { return m_city; }
    CComboxAutoMatch* areaCombo() const { return m_area; }
    QCheckBox* defaultBox() const { return m_default; }
    QPushButton* saveButton() const { return m_save; }

private slots:
    void onSave();
    void onProvinceChanged();
    void onCityChanged();

private:
    void buildControls();
    void fillProvinces();
    void fillCities();
    void fillAreas();

    AddressInfo m_record;
    ProvinceTree m_tree;
    QLineEdit* m_name;
    QLineEdit* m_mobile;
    CComboxAutoMatch* m_province;
    CComboxAutoMatch* m_city;
    CComboxAutoMatch* m_area;
    QLineEdit* m_street;
    QCheckBox* m_default;
    QPushButton* m_save;
};
