#pragma once

#include <QMessageBox>
#include <QString>

namespace platform {

// A modal box with one OK button that Enter and Esc both press, centred on the
// screen over the active window.
void ShowModalBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

// Caption "Error" with the error icon.
void ShowErrorMessage(const QString& text);

// The application title as caption, no icon.
void ShowMessage(const QString& text);

// The application title as caption, the warning icon, Yes and No; No is what
// Enter and Esc press. True for Yes.
bool AskYesNo(const QString& text);

} // namespace platform
