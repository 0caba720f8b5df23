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
    full_address = province + city + area + address;
    summary = name + QStringLiteral(" ") + mobile + QStringLiteral(" ") + full_address;
}
