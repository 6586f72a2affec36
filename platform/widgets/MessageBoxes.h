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

// True when the folder that would hold path exists; otherwise says so as the
// save dialog does, over whichever window is in use, and gives false.
bool SaveFolderExists(const QString& path);

// The caption the system's dialogs give that question.
QString ReplaceQuestionCaption();

// The system's question before a file is replaced, asked about path unless no
// such file exists or the file dialog already asked about this very path.
// True when path may be written.
bool ConfirmReplace(const QString& path, const QString& alreadyAsked);

} // namespace platform
