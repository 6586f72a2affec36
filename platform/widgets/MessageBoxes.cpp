/*
 * Builds the program's message boxes and turns the button pressed into a bool or a Choice. Each
 * one is a TCentredBox on the stack, run with exec(), so a call returns only after the user has
 * answered. ShowErrorMessage and ShowMessage go through ShowModalBox, AskYesNo and AskReplace
 * through AskBeforeWriting; the other two boxes set up their own buttons.
 */
#include "MessageBoxes.h"

#include "Application.h"
#include "FileDialog.h"
#include "Screen.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace platform {

namespace {

// A box settles its size only while it is being shown, re-wrapping its text;
// centring it any earlier puts a long one off the middle.
class TCentredBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        // The base class goes first, because CentreOnScreen works from the size the box has at
        // that moment.
        QMessageBox::showEvent(event);
        CentreOnScreen(this);
    }
};

QString TitleCaption()
{
    const TApplication* application = TApplication::Instance();
    // Before an application object exists the caption is simply empty.
    return application ? application->Title() : QString();
}

// Every question before a file is written: the careless answer, Enter or
// Esc, keeps things as they are.
bool AskBeforeWriting(QWidget* parent, const QString& caption, const QString& text)
{
    TCentredBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    // Closing the box by its title bar counts as the escape button, so it also gives false.
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void ShowModalBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                  const QString& text)
{
    TCentredBox box(icon, caption, text, QMessageBox::NoButton, parent);
    // Added by hand with a fixed text, where the standard button would take its label from Qt's
    // translations or the platform theme.
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void ShowErrorMessage(QWidget* parent, const QString& text)
{
    ShowModalBox(parent, QMessageBox::Critical, QStringLiteral("Error"), text);
}

void ShowMessage(QWidget* parent, const QString& text)
{
    ShowModalBox(parent, QMessageBox::NoIcon, TitleCaption(), text);
}

bool AskYesNo(QWidget* parent, const QString& text)
{
    return AskBeforeWriting(parent, TitleCaption(), text);
}

bool SaveFolderExists(QWidget* parent, const QString& path)
{
    // A relative path is resolved against the current directory, so a bare file name checks that
    // directory.
    const QString folder = QFileInfo(path).absolutePath();
    // A plain file bearing the folder's name fails this test too.
    if (QFileInfo(folder).isDir())
        return true;
    TCentredBox box(QMessageBox::Warning, SaveDialogCaption(),
                    QStringLiteral("%1\nDirectory not found.\nPlease verify the correct "
                                   "directory name was given.")
                        .arg(QDir::toNativeSeparators(folder)),
                    QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return false;
}

QString ReplaceQuestionCaption()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Confirm Save As");
#else
    return SaveDialogCaption();
#endif
}

bool AskReplace(QWidget* parent, const QString& text)
{
    return AskBeforeWriting(parent, ReplaceQuestionCaption(), text);
}

Choice AskYesOtherCancel(QWidget* parent, const QString& text, const QString& other)
{
    TCentredBox box(QMessageBox::Warning, TitleCaption(), text,
                    QMessageBox::Yes | QMessageBox::Cancel, parent);
    QPushButton* second = box.addButton(other, QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // For a button added with its own text, the value exec() returns is opaque, so the answer is
    // read from the button clicked.
    if (box.clickedButton() == second)
        return Choice::Other;
    // Whatever is not clearly Yes ends as Cancel.
    return box.clickedButton() == box.button(QMessageBox::Yes) ? Choice::Yes : Choice::Cancel;
}

} // namespace platform
