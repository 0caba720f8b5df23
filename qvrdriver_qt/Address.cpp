/*
 * Converts a delivery address between the Qt-side Address and the std::string AddressRecord used
 * by the address-book calls. It also keeps the two derived texts; from_record always rebuilds
 * them, while to_record sends only the entered fields.
 */
#include "Address.h"

void Address::copy(const Address& other)
{
    id = other.id;
    name = other.name;
    mobile = other.mobile;
    province = other.province;
    city = other.city;
    area = other.area;
    address = other.address;
    is_default = other.is_default;
    full_address = other.full_address;
    summary = other.summary;
}

void Address::derive_texts()
{
    // The parts are joined without separators. Province "P", city "C", area "A" and address "X"
    // give "PCAX", and with name N and mobile M the summary is "N M PCAX".
    full_address = province + city + area + address;
    summary = name + QStringLiteral(" ") + mobile + QStringLiteral(" ") + full_address;
}

AddressRecord Address::to_record() const
{
    AddressRecord r;
    r.id = id;
    r.name = name.toStdString();
    r.mobile = mobile.toStdString();
    r.province = province.toStdString();
    r.city = city.toStdString();
    r.area = area.toStdString();
    r.address = address.toStdString();
    // Any non-zero is_default is sent as 1.
    r.isDefault = is_default ? 1 : 0;
    return r;
}

Address Address::from_record(const AddressRecord& r)
{
    Address a;
    a.id = r.id;
    a.name = QString::fromStdString(r.name);
    a.mobile = QString::fromStdString(r.mobile);
    a.province = QString::fromStdString(r.province);
    a.city = QString::fromStdString(r.city);
    a.area = QString::fromStdString(r.area);
    a.address = QString::fromStdString(r.address);
    a.is_default = r.isDefault;
    a.derive_texts();
    return a;
}
