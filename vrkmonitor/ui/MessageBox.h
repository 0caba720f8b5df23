#pragma once
// The program's message boxes: Chinese button texts, modal to the application, on top.
#include <QMessageBox>
#include <string>

#include "core/UiGateway.h"

class QWidget;

// Runs a box modally on the GUI thread and returns the button the user chose.
MsgResult execMessageBox(QWidget* parent, const std::string& title, const std::string& text, MsgButtons buttons,
                         MsgIcon icon);

// A box with OK that deletes itself when closed, for showing without a nested event loop.
QMessageBox* newMessageBox(const std::string& title, const std::string& text, MsgIcon icon);

// Before it shows, with its text set: a box whose text would run past half the screen's height
// shows it in a scroll area of that height, so the box and its buttons stay on the screen.
void boundTextHeight(QMessageBox& box);

// The message box icon for an icon of the gateway.
QMessageBox::Icon boxIcon(MsgIcon icon);
