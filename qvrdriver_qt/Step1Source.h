#pragma once
// Order step 1 as the source of the order: its document list, provider and address.
#include <QPointer>

#include "CloudWidget.h"
#include "OrderSource.h"

class Step1Source : public OrderSource {
public:
    explicit Step1Source(CloudWidget* step1) : m_step1(step1) {}
    QList<QvrUIFile*> documents() const override;
    // The provider the documents are priced with.
    Servicer* servicer() const override;
    const Address* address() const override;
    int documents_state() const override;

private:
    QPointer<CloudWidget> m_step1;
};
