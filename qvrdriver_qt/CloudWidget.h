#pragma once
// Order step 1 (documents, address, provider). An empty page until the document list arrives.
#include <QWidget>

class CloudWidget : public QWidget {
    Q_OBJECT
public:
    explicit CloudWidget(QWidget* parent = nullptr) : QWidget(parent) { setObjectName(QStringLiteral("CloudWidget")); }

signals:
    void go_next();
};
