#pragma once
// The widgets of one document row, placed as the row's form lays them out (607 x 71).
class QLabel;
class QPushButton;
class QWidget;

class QvrUIFileForm {
public:
    static constexpr int kWidth = 607;
    static constexpr int kHeight = 71;

    // Builds the widgets as children of row and names them, so the row's slots connect by name.
    void setupUi(QWidget* row);

    QLabel* lbDocName = nullptr;
    QLabel* lbPrintParam = nullptr;
    QPushButton* btnDel = nullptr;
    QPushButton* btnView = nullptr;
    QLabel* lbStatus = nullptr;
    QLabel* lbprice = nullptr;
};
