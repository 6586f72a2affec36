#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace platform {

// Every box is modal, centred on the screen, and belongs to parent: the window
// in use, which takes the keyboard back when the box closes.

// One OK button that Enter and Esc both press.
void ShowModalBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                  const QString& text);

// Caption "Error" with the error icon.
void ShowErrorMessage(QWidget* parent, const QString& text);

// The application title as caption, no icon.
void ShowMessage(QWidget* parent, const QString& text);

// The application title as caption, the warning icon, Yes and No; No is what
// Enter and Esc press. True for Yes.
bool AskYesNo(QWidget* parent, const QString& text);

// True when the folder that would hold path exists; otherwise says so as the
// save dialog does and gives false.
bool SaveFolderExists(QWidget* parent, const QString& path);

// The caption the system's dialogs give the question before a file is
// replaced.
QString ReplaceQuestionCaption();

// That question: as AskYesNo, with that caption.
bool AskReplace(QWidget* parent, const QString& text);

// What a question with a second way of saying yes was answered with.
enum class Choice
{
    Yes,
    Other,
    Cancel
};

// The application title as caption, the warning icon, Yes, `other` and
// Cancel. Yes is what Enter presses, Cancel what Esc does: for a question
// whose Yes keeps what is on disk.
Choice AskYesOtherCancel(QWidget* parent, const QString& text, const QString& other);

} // namespace platform
