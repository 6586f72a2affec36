#include "MessageBoxes.h"

#include "Application.h"
#include "Screen.h"

#include <QPushButton>

namespace platform {

void ShowModalBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.adjustSize();
    CentreOnScreen(&box);
    box.exec();
}

void ShowErrorMessage(const QString& text)
{
    ShowModalBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}

void ShowMessage(const QString& text)
{
    const TApplication* application = TApplication::Instance();
    ShowModalBox(QMessageBox::NoIcon, application ? application->Title() : QString(), text);
}

bool AskYesNo(const QString& text)
{
    const TApplication* application = TApplication::Instance();
    QMessageBox box(QMessageBox::Warning, application ? application->Title() : QString(), text,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    box.adjustSize();
    CentreOnScreen(&box);
    return box.exec() == QMessageBox::Yes;
}

} // namespace platform
