#pragma once
// One delivery address of the user's address book.
#include <QObject>
#include <QString>

#include "AddressRecord.h"

class Address : public QObject {
    Q_OBJECT
public:
    explicit Address(QObject* parent = nullptr) : QObject(parent) {}
    // A copy of the fields, without the other's parent.
    Address(const Address& other) : QObject(nullptr) { copy(other); }
    Address& operator=(const Address& other)
    {
        copy(other);
        return *this;
    }
    void copy(const Address& other);
    // full_address and summary from the other fields, as the address book reader makes them.
    void derive_texts();
    // The address as the address-book endpoints carry it, and back (with the derived texts).
    AddressRecord to_record() const;
    static Address from_record(const AddressRecord& record);

    qint64 id = 0;  // 0: not yet on the server
    QString name;
    QString mobile;
    QString province;
    QString city;
    QString area;
    QString address;
    int is_default = 0;
    QString full_address;
    QString summary;
};
