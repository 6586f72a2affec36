/*
 * Turns the bytes of a scheme file into a ColourScheme, or into a line number and a message at the
 * first fault. The text is split into lines, blank ones are skipped, and the one line left is
 * split at ", " into entries, each a part name and a colour that ParseColourText reads.
 */
#include "ColourScheme.h"

#include "ColourText.h"
#include "ShownName.h"

#include <QList>
#include <QStringList>

namespace {

ReadScheme Wrong(int line, const QString& what)
{
    return {std::nullopt, line, what};
}

} // namespace

ReadScheme ParseColourScheme(const QByteArray& text)
{
    QByteArray bytes = text;
    // Notepad starts a UTF-8 file with a byte order mark.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QList<QByteArray> lines = bytes.split('\n');
    std::optional<ColourScheme> scheme;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        // Blank lines are counted too, so the number matches what an editor shows.
        const int number = static_cast<int>(at) + 1;
        const QString line = QString::fromUtf8(lines.at(at)).trimmed();
        if (line.isEmpty())
            continue;
        if (scheme)
            return Wrong(number, QStringLiteral("a colour scheme holds one line of colours"));
        // The last ": " is taken, so a track name that holds one itself is still skipped whole:
        // "a: b.rcd: rail #FFF" leaves "rail #FFF".
        const qsizetype name = line.lastIndexOf(QStringLiteral(": "));
        const QString colours = name < 0 ? line : line.mid(name + 2);
        // Parts the line does not name stay empty, so a caller can tell them from parts that were
        // given.
        ColourScheme read;
        for (const QString& part : colours.split(QStringLiteral(", "))) {
            const QStringList words = part.trimmed().split(u' ', Qt::SkipEmptyParts);
            std::optional<std::size_t> which;
            for (std::size_t i = 0; i < PartNames.size(); ++i)
                if (!words.isEmpty() && words.first() == QLatin1String(PartNames[i]))
                    which = i;
            if (!which || words.size() != 2)
                return Wrong(number, QStringLiteral("%1 is not a part and its colour, such as "
                                                    "'rail #1F8A3C'")
                                         .arg(QuotedName(part)));
            if (read.Parts[*which])
                return Wrong(number, QStringLiteral("the %1 is given more than once")
                                         .arg(QLatin1String(PartNames[*which])));
            read.Parts[*which] = ParseColourText(words.at(1));
            if (!read.Parts[*which])
                return Wrong(number, QStringLiteral("%1 is not a colour: give %2")
                                         .arg(QuotedName(words.at(1)), QLatin1String(ColourForms)));
        }
        scheme = read;
    }
    if (!scheme)
        return Wrong(1, QStringLiteral("a colour scheme holds a line of colours, and this "
                                       "file holds none"));
    return {scheme, 0, {}};
}
