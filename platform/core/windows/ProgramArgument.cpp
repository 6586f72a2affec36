#include "ProgramArgument.h"

#include "ExtendedLengthPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cwchar>
#include <memory>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

namespace platform {

TArgumentFile TArgument::File() const
{
    if (text_.isEmpty())
        return {text_, exact_};
    // Windows itself takes ".." out of a path by its text before it follows
    // any link, so the path made absolute by text names the file it opens.
    return {QDir::toNativeSeparators(QFileInfo(text_).absoluteFilePath()), exact_};
}

bool TArgument::LooksLikeOption() const
{
    return (text_.startsWith(u'-') && text_.size() > 1) || text_ == u"/?";
}

QList<TArgument> ProgramArguments(int /*argc*/, const char* const* /*argv*/)
{
    // argv holds the command line converted to the ANSI code page, which
    // loses what that page lacks. Qt reads the UTF-16 original but takes a
    // mark at the start of each argument for a byte order mark (U+FEFF is
    // dropped, U+FFFE swaps every character after it), so its text is only
    // used to tell which arguments it kept, without its own options.
    const QStringList kept = QCoreApplication::arguments();
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> raw(
        ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
    QList<TArgument> given;
    if (!raw) {
        for (qsizetype i = 1; i < kept.size(); ++i)
            given.append(TArgument(kept.at(i)));
        return given;
    }
    qsizetype next = 1;
    for (int i = 1; i < count && next < kept.size(); ++i) {
        const wchar_t* argument = raw.get()[i];
        // Qt removes every copy of an option it took, so an argument that
        // reads as the next one kept is that one.
        if (QString::fromWCharArray(argument) != kept.at(next))
            continue;
        given.append(TArgument(QString(reinterpret_cast<const QChar*>(argument),
                                       static_cast<qsizetype>(std::wcslen(argument)))));
        ++next;
    }
    return given;
}

namespace {

// Whether name matches the wildcards of pattern, '*' any run of characters
// and '?' any one, in any case.
bool Matching(QStringView pattern, QStringView name)
{
    if (pattern.isEmpty())
        return name.isEmpty();
    if (pattern.front() == u'*')
        return Matching(pattern.mid(1), name) ||
               (!name.isEmpty() && Matching(pattern, name.mid(1)));
    if (name.isEmpty())
        return false;
    const bool same = pattern.front() == u'?' ||
                      QStringView(pattern.left(1)).compare(name.left(1), Qt::CaseInsensitive) == 0;
    return same && Matching(pattern.mid(1), name.mid(1));
}

// The names in a folder that match pattern by their own long name, in the
// folder's spelling. The system also matches each file's 8.3 name, by which
// "*.rcd" would take "b.rcdx" too.
QStringList Matches(const QString& pattern, QStringView last)
{
    // Beyond 260 characters only the extended-length form is searched.
    const QString full = ExtendedLengthPath(QFileInfo(pattern).absoluteFilePath());
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(reinterpret_cast<const wchar_t*>(full.utf16()), FindExInfoBasic, &found,
                           FindExSearchNameMatch, nullptr, 0);
    QStringList names;
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        if (name != u"." && name != u".." && Matching(last, name))
            names.append(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // Each file system lists a folder in its own order; sorted, a run reads
    // the same on any of them.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

} // namespace

QList<TArgument> ExpandWildcards(const QList<TArgument>& names)
{
    QList<TArgument> expanded;
    for (const TArgument& name : names) {
        const QString& text = name.Text();
        // Windows takes either slash between folders.
        const qsizetype start =
            std::max({text.lastIndexOf(u'\\'), text.lastIndexOf(u'/'), text.lastIndexOf(u':')}) + 1;
        const QStringView last = QStringView(text).mid(start);
        if (!last.contains(u'*') && !last.contains(u'?')) {
            expanded.append(name);
            continue;
        }
        const QStringList matches = Matches(text, last);
        if (matches.isEmpty()) {
            expanded.append(name);
            continue;
        }
        // Each match keeps the folder as it was typed.
        const QString folder = text.left(start);
        for (const QString& match : matches)
            expanded.append(TArgument(folder + match));
    }
    return expanded;
}

} // namespace platform
