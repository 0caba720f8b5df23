#pragma once
// Order step 2 (pay account, delivery, total, commit). An empty page until payment arrives.
#include <QWidget>

class CloudWidget;

class CloudWidget2 : public QWidget {
    Q_OBJECT
public:
    CloudWidget2(CloudWidget* step1, QWidget* parent = nullptr) : QWidget(parent), m_step1(step1)
    {
        setObjectName(QStringLiteral("CloudWidget2"));
    }

public slots:
    void refresh_price() {}

signals:
    void go_prev();
    void go_hide();
    void go_success();

private:
    CloudWidget* m_step1;
};
