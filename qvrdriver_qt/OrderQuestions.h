#pragma once
// A question order step 2 asks about money already on its way: the words and the answers of the
// order's money matter, its buttons in the order the matter gives them. It opens window-modal over
// the page and answers once; the button that goes on is never the default, so Enter never leaves
// an order, and closing it with Escape answers nothing.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "MoneyMatter.h"

class QWidget;

class OrderQuestions {
public:
    using Label = std::function<QString(MoneyMatter::Choice)>;
    using Answered = std::function<void(std::optional<MoneyMatter::Choice>)>;

    static void ask(QWidget* page, const QString& text, const std::vector<MoneyMatter::Choice>& choices,
                    const Label& label, Answered answered);
};
