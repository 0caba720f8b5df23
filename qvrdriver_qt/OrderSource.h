#pragma once
// What order step 2 reads from step 1 at each use: the documents with their options and prices,
// the provider they are priced with, the delivery address, and whether the documents may be
// ordered. Step 1 is the source in the program; tests give their own.
#include <QList>

class Address;
class QvrUIFile;
class Servicer;

class OrderSource {
public:
    virtual ~OrderSource() = default;
    // The rows in list order; they stay owned by the list.
    virtual QList<QvrUIFile*> documents() const = 0;
    // Null while no provider is chosen.
    virtual Servicer* servicer() const = 0;
    // Null while the address book is empty.
    virtual const Address* address() const = 0;
    // 0 ready, 1 no documents, 2 a document is not converted, 3 a document has no price.
    virtual int documents_state() const = 0;
};
