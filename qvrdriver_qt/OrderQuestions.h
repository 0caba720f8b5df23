#pragma once
// The questions order step 2 asks about money already on its way. Each opens window-modal over
// the page and answers once; the button that makes or sends an order is never the default, so
// Enter never makes a second order.
#include <QString>
#include <functional>

class QWidget;

class OrderQuestions {
public:
    enum class Resend { Exists, Later, Cancel };

    // An order sent without an answer: say it exists ("订单已生成"), check later ("稍后再查"), or
    // nothing ("取消"). It is never sent again from here: a second request may make a second order.
    static void ask_resend(QWidget* page, const QString& text, std::function<void(Resend)> answered);
    // A payment went through and no order was made: make it now ("生成订单") or later ("稍后").
    static void offer_order(QWidget* page, const QString& text, std::function<void(bool make)> answered);
};
