#pragma once
// A service provider. The mail-order program owns these (children of its provider list, so a
// pointer held by the document rows stays valid after another provider is chosen); the widget
// library only reads the fields.
#include <QObject>

#include "QvrUiExport.h"
#include "ServicerFields.h"

class QVRUI_EXPORT Servicer : public QObject, public ServicerFields {
    Q_OBJECT
public:
    explicit Servicer(QObject* parent = nullptr) : QObject(parent) {}
    Servicer(const ServicerFields& fields, QObject* parent) : QObject(parent), ServicerFields(fields) {}
    ~Servicer() override;
};
