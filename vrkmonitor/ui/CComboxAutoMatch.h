#pragma once
// A combo box that keeps a master list of its items and, when the user types into its edit field,
// selects the item that holds the typed text earliest (select mode) or lists only the items that
// start like it and hold it (filter mode). A combo that is not editable never matches.
#include <QComboBox>
#include <QStringList>

class CComboxAutoMatch : public QComboBox {
    Q_OBJECT
public:
    enum MatchMode { SelectMode = 0, FilterMode = 1 };

    explicit CComboxAutoMatch(QWidget* parent = nullptr);

    // Gives the combo an edit field whose typing runs the match.
    void makeEditable();
    void setMatchMode(int mode) { m_matchMode = mode; }
    int matchMode() const { return m_matchMode; }
    // Adds to the master list and to the list, shown on one line as plain text from outside.
    void addItemText(const QString& text);
    // Empties the master list and the list.
    void resetItems();
    const QStringList& masterList() const { return m_master; }

    // Select mode: the item holding the typed text (any case) at the smallest position, the
    // earlier on ties; -1 for an empty text or no match.
    static int bestMatch(const QStringList& items, const QString& typed);
    // Filter mode: the master entries that hold the typed text (exact case) and start with its
    // first character, and the index of the earliest match; every entry and -1 when none does.
    struct Filtered {
        QStringList items;
        int best = -1;
    };
    static Filtered filter(const QStringList& master, const QString& typed);

    void matchSelect();
    void matchFilter();

    // The drop-down list may be wider than the box for long names, never wider than its window.
    void showPopup() override;

protected:
    // A long text ends in "…" at the box's edge instead of being clipped through a character.
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onTextEdited();

private:
    int m_matchMode = SelectMode;
    QStringList m_master;
};
