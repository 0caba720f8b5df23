#pragma once
// The print-options panel of the mail-order program: edits the options of one document row.
#include <QWidget>

#include "QvrUiExport.h"

class QvrUIFile;

class QVRUI_EXPORT QvrUIFileConfig : public QWidget {
    Q_OBJECT
public:
    explicit QvrUIFileConfig(QWidget* parent = nullptr);
    ~QvrUIFileConfig() override;

    // The row whose options the panel shows and edits; nullptr clears the panel.
    void set_file(QvrUIFile* file);

private:
    QvrUIFile* m_file = nullptr;
};
