#pragma once

#include "PathPieces.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace platform {

// The standard file dialog, behaving on every system as the program's dialogs
// do on Windows: filters that ignore letter case and an "All Files (*.*)" that
// shows names without a dot too, a plain name field without completion, and a
// save dialog that refuses a folder that does not exist. (No popup outlives
// any modal dialog: the application object sees to that.)
//
// Deliberately without Q_OBJECT: Qt hands a dialog to the system's own file
// dialog only while its class name is QFileDialog's.
class TFileDialog : public QFileDialog
{
public:
    // Filters as the user reads them, "Name (patterns)", the first selected.
    TFileDialog(QWidget* parent, AcceptMode mode, const QStringList& filters);

    // The path the dialog itself looked at for an existing file when the user
    // accepted, and so asked about if it was there; empty if it looked at none.
    const QString& CheckedPath() const noexcept { return checkedPath_; }
    // For a dialog shown in its stead that asked about path.
    void SetCheckedPath(const QString& path) { checkedPath_ = path; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool SystemDialogInUse() const;

    QStringList captions_;
    QString checkedPath_;
};

// The dialogs' captions, which the system's dialogs do not make up themselves.
QString OpenDialogCaption();
QString SaveDialogCaption();

// The patterns of a filter as this system's dialogs need them to match the
// way Windows does: "*.rcd" also as "*.[rR][cC][dD]" where names are matched
// case by case, and "*.*" as "*". Exposed for tests.
QString MatchingFilter(const QString& caption);

// Shows a file dialog modally, starting in directory with name proposed. The
// chosen path comes back in the system's own notation, or empty when the user
// cancelled. On Windows the save dialog is the system's, shown without a
// default extension, so that a typed loop.txt comes back as loop.txt.
QString ChooseFile(TFileDialog* dialog, const QString& directory, const QString& name);

// The patterns of a filter: "Images (*.png *.jpg)" gives *.png and *.jpg; a
// filter without a description is all patterns.
QStringList FilterPatterns(const QString& filter);

// The path a dialog returned, less any extension the dialog appended to the
// name the user typed (loop.txt that came back as loop.txt.rcd).
QString WithoutAddedExtension(const QString& returned, const QString& typed,
                              PathSyntax syntax = HostPathSyntax);

} // namespace platform
