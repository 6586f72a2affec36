/*
 * Runs a file dialog for a path and holds two text helpers. One cuts a name filter into patterns,
 * the other compares a returned path with the typed name to take off an appended extension.
 */
#include "FileDialogs.h"

#include "SystemSaveDialog.h"

#include <QDir>
#include <QFileDialog>

namespace platform {

QString ChooseFile(QFileDialog* dialog, const QString& directory, const QString& name)
{
    dialog->setDirectory(directory);
    // The folder is set first, because a bare name is looked up in the dialog's current folder.
    dialog->selectFile(name);
    if (const std::optional<QString> chosen = ChooseWithSystemSaveDialog(dialog, directory, name))
        return *chosen;
    if (dialog->exec() != QDialog::Accepted)
        return {};
    // Qt hands back '/' on every system; the path pieces expect the system's own.
    const QStringList files = dialog->selectedFiles();
    return files.isEmpty() ? QString() : QDir::toNativeSeparators(files.first());
}

QStringList FilterPatterns(const QString& filter)
{
    QString patterns = filter.trimmed();
    // The last '(' counts, so "Photos (old) (*.png)" still gives *.png.
    const qsizetype open = patterns.lastIndexOf(u'(');
    if (patterns.endsWith(u')') && open >= 0)
        patterns = patterns.mid(open + 1, patterns.size() - open - 2);
    return patterns.split(u' ', Qt::SkipEmptyParts);
}

QString WithoutAddedExtension(const QString& returned, const QString& typed, PathSyntax syntax)
{
    const QString returnedName = FileNamePart(returned, syntax);
    const QString typedName = FileNamePart(typed, syntax);
    // An empty typed name would be a prefix of everything, so it leaves the path alone.
    if (typedName.isEmpty() || returnedName.size() <= typedName.size() ||
        !returnedName.startsWith(typedName))
        return returned;
    const QString added = returnedName.mid(typedName.size());
    // Only a pure extension is cut: loop returned as loop2.rcd adds "2.rcd", and the path stays
    // whole.
    if (ExtensionPart(added, syntax) != added)
        return returned;
    return returned.left(returned.size() - added.size());
}

} // namespace platform
