/*
 * Splits a path by scanning back for its last separator; directory, name and extension are all cut
 * by that one index, so directory plus name gives the whole path again.
 */
#include "PathPieces.h"

namespace platform {

namespace {

qsizetype NameStart(const QString& path, PathSyntax syntax)
{
    // In Windows syntax C:\a\b.rcd gives 5 and E:t.rcd gives 2; a '/' does not count there.
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        const bool separator =
            syntax == PathSyntax::Windows ? (c == u'\\' || c == u':') : c == u'/';
        if (separator)
            return i + 1;
    }
    return 0;
}

} // namespace

QString DirectoryPart(const QString& path, PathSyntax syntax)
{
    return path.left(NameStart(path, syntax));
}

QString FileNamePart(const QString& path, PathSyntax syntax)
{
    return path.mid(NameStart(path, syntax));
}

QString ExtensionPart(const QString& path, PathSyntax syntax)
{
    const qsizetype start = NameStart(path, syntax);
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot in a folder name lies before start: in Posix syntax a.b/c has its dot at 1 and its
    // name at 4, so no extension.
    return dot >= start ? path.mid(dot) : QString();
}

QString UpperCaseAscii(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return result;
}

bool HasTrackExtension(const QString& path, PathSyntax syntax)
{
    return UpperCaseAscii(ExtensionPart(path, syntax)) == QStringLiteral(".RCD");
}

} // namespace platform
