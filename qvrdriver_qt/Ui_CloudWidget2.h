#pragma once
// The widgets of order step 2 as its form lays them out, with their looks; the page drives them.
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;
class QWidget;

class Ui_CloudWidget2 {
public:
    QLabel* label_amout = nullptr;
    QLabel* label_unit = nullptr;
    QLabel* label_wait = nullptr;  // what the page waits for, under the commit button
    QLabel* label_note = nullptr;  // what the order's money matter says, under the remark
    QWidget* box_choices = nullptr;  // its ways out, beside the note, in the matter's order
    QComboBox* cbx_pay = nullptr;
    QTextEdit* ted_mark = nullptr;
    QPushButton* btn_prev = nullptr;
    QPushButton* btn_amout = nullptr;
    QPushButton* btn_wxp = nullptr;
    QPushButton* btn_alip = nullptr;
    QPushButton* btn_commit = nullptr;
    QPushButton* btn_mail = nullptr;
    QPushButton* btn_self = nullptr;
    QPushButton* btn_detail = nullptr;

    // Builds the form on the page (908 × 390); the group boxes lie behind the rest.
    void setupUi(QWidget* page);
    // The style of a pay-type or delivery button, chosen or not, from the page's two styles; a
    // locked choice looks locked, and the one made still shows.
    static QString choice_style(const QString& base, bool selected);
};
