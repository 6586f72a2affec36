#include "FileDialog.h"

#include "MessageBoxes.h"
#include "SystemSaveDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace platform {

namespace {

#ifdef Q_OS_WIN
// Windows matches names without regard to case, and "*.*" takes them all.
constexpr bool SystemMatchesLikeWindows = true;
#else
constexpr bool SystemMatchesLikeWindows = false;
#endif

QString CaseBlind(const QString& pattern)
{
    QString blind;
    for (const QChar c : pattern) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        if (c.isLetter() && lower != upper)
            blind += u'[' + lower + upper + u']';
        else
            blind += c;
    }
    return blind;
}

bool NativeDialogsAllowed(const QFileDialog* dialog)
{
    return !QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs) &&
           !dialog->testOption(QFileDialog::DontUseNativeDialog);
}

} // namespace

QString OpenDialogCaption()
{
    return QStringLiteral("Open");
}

QString SaveDialogCaption()
{
    return QStringLiteral("Save As");
}

QString MatchingFilter(const QString& caption)
{
    const qsizetype open = caption.lastIndexOf(u'(');
    const qsizetype close = caption.lastIndexOf(u')');
    if (open < 0 || close < open)
        return caption;
    QStringList patterns;
    for (const QString& pattern :
         caption.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts)) {
        if (pattern == QStringLiteral("*.*")) {
            patterns << QStringLiteral("*");
            continue;
        }
        // The plain pattern first: Qt's save dialog takes the extension it
        // puts on a typed name from the first one.
        patterns << pattern;
        const QString blind = CaseBlind(pattern);
        if (blind != pattern)
            patterns << blind;
    }
    return caption.left(open) + u'(' + patterns.join(u' ') + u')';
}

TFileDialog::TFileDialog(QWidget* parent, AcceptMode mode, const QStringList& filters)
    : QFileDialog(parent), captions_(filters)
{
    setAcceptMode(mode);
    setWindowTitle(mode == AcceptSave ? SaveDialogCaption() : OpenDialogCaption());
    // Any name is accepted: a missing file is reported by the load, and a new
    // one is what saving is for.
    setFileMode(AnyFile);
    // Windows' dialog takes the filters as they stand. Everywhere else, and in
    // Qt's own dialog, they are handed over in a form that matches the same
    // names, and Qt's dialog is shown the captions again (showEvent).
    if (SystemMatchesLikeWindows && NativeDialogsAllowed(this)) {
        setNameFilters(filters);
    } else {
        QStringList matching;
        for (const QString& filter : filters)
            matching << MatchingFilter(filter);
        setNameFilters(matching);
    }
}

bool TFileDialog::SystemDialogInUse() const
{
    // Qt keeps its own dialog off the screen while the system's is up.
    return testAttribute(Qt::WA_DontShowOnScreen);
}

void TFileDialog::accept()
{
    const QString chosen = selectedFiles().value(0);
    // A system dialog, closed by now, checked the folder in its own way (the
    // save command looks again); Qt's own dialog stays up for another name.
    if (!SystemDialogInUse() && acceptMode() == AcceptSave && !chosen.isEmpty() &&
        !QFileInfo(chosen).isDir() && !SaveFolderExists(this, chosen))
        return;
    checkedPath_ = chosen;
    QFileDialog::accept();
}

void TFileDialog::showEvent(QShowEvent* event)
{
    checkedPath_.clear();
    // Qt's dialog made its widgets by now, unless the system's dialog is used.
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setCompleter(nullptr);
    if (auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count() && i < captions_.size(); ++i)
            types->setItemText(i, captions_.at(i));
    }
    QFileDialog::showEvent(event);
}

QString ChooseFile(TFileDialog* dialog, const QString& directory, const QString& name)
{
    dialog->setDirectory(directory);
    dialog->selectFile(name);
    if (const std::optional<SystemChoice> chosen =
            ChooseWithSystemSaveDialog(dialog, directory, name)) {
        // That dialog asked about the path it returned, if it was there.
        dialog->SetCheckedPath(chosen->Returned);
        return WithoutAddedExtension(chosen->Returned, chosen->Typed);
    }
    if (dialog->exec() != QDialog::Accepted)
        return {};
    // Qt hands back '/' on every system; the path pieces expect the system's own.
    const QStringList files = dialog->selectedFiles();
    return files.isEmpty() ? QString() : QDir::toNativeSeparators(files.first());
}

QStringList FilterPatterns(const QString& filter)
{
    QString patterns = filter.trimmed();
    const qsizetype open = patterns.lastIndexOf(u'(');
    if (patterns.endsWith(u')') && open >= 0)
        patterns = patterns.mid(open + 1, patterns.size() - open - 2);
    return patterns.split(u' ', Qt::SkipEmptyParts);
}

QString WithoutAddedExtension(const QString& returned, const QString& typed, PathSyntax syntax)
{
    const QString returnedName = FileNamePart(returned, syntax);
    const QString typedName = FileNamePart(typed, syntax);
    if (typedName.isEmpty() || returnedName.size() <= typedName.size() ||
        !returnedName.startsWith(typedName))
        return returned;
    const QString added = returnedName.mid(typedName.size());
    if (ExtensionPart(added, syntax) != added)
        return returned;
    return returned.left(returned.size() - added.size());
}

} // namespace platform
