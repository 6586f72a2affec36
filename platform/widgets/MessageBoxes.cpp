#include "MessageBoxes.h"

#include "Application.h"
#include "FileDialog.h"
#include "PathPieces.h"
#include "Screen.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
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
        QMessageBox::showEvent(event);
        CentreOnScreen(this);
    }
};

// The window a box belongs to, and gives the keyboard back to: the one in
// use, or, right after a dialog closed and before anything is active again,
// the main window.
QWidget* BoxParent()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<QMainWindow*>(window))
            return window;
    }
    return nullptr;
}

QString TitleCaption()
{
    const TApplication* application = TApplication::Instance();
    return application ? application->Title() : QString();
}

// Every question before a file is written: the careless answer, Enter or
// Esc, keeps things as they are.
bool AskBeforeWriting(const QString& caption, const QString& text)
{
    TCentredBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                    BoxParent());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void ShowModalBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    TCentredBox box(icon, caption, text, QMessageBox::NoButton, BoxParent());
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void ShowErrorMessage(const QString& text)
{
    ShowModalBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}

void ShowMessage(const QString& text)
{
    ShowModalBox(QMessageBox::NoIcon, TitleCaption(), text);
}

bool AskYesNo(const QString& text)
{
    return AskBeforeWriting(TitleCaption(), text);
}

bool SaveFolderExists(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    TCentredBox box(QMessageBox::Warning, SaveDialogCaption(),
                    QStringLiteral("%1\nDirectory not found.\nPlease verify the correct "
                                   "directory name was given.")
                        .arg(QDir::toNativeSeparators(folder)),
                    QMessageBox::Ok, BoxParent());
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

bool ConfirmReplace(const QString& path, const QString& alreadyAsked)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return true;
    if (!alreadyAsked.isEmpty() && QFileInfo(alreadyAsked) == info)
        return true;
    return AskBeforeWriting(ReplaceQuestionCaption(),
                            QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                .arg(FileNamePart(QDir::toNativeSeparators(path))));
}

} // namespace platform
