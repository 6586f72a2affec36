#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform {

// The file that an argument names, as the program shows and opens it.
struct TArgumentFile
{
    // Absolute and in the system's separators. Where the name is not carried
    // exactly, the nearest Qt has, for the report only.
    QString Path;
    // Whether Path names the file that was given. Qt keeps file names as text;
    // a name whose bytes that text cannot hold would name another file.
    bool Exact = true;
};

// One argument of the program's command line as the system handed it over:
// on Windows text (its command line is UTF-16, which Qt reads exactly),
// elsewhere bytes, which name a file whatever their encoding.
class TArgument
{
public:
    // The bytes of an argv entry, in the system's 8-bit encoding.
    explicit TArgument(const QByteArray& given);
    // Text, and elsewhere than on Windows the bytes Qt names a file by for it.
    explicit TArgument(const QString& given);

    // As Qt reads it.
    const QString& Text() const noexcept { return text_; }

    // What follows the first '=', as an option's value, still as the system
    // handed it over.
    TArgument Value() const;

    // Whether it reads as an option by the system's conventions: "-x" and
    // "--x" everywhere, and on Windows also "/?", which asks for help there.
    bool LooksLikeOption() const;

    // The same bytes as the system handed over, and the same text.
    friend bool operator==(const TArgument&, const TArgument&) = default;

    // A relative name is taken from the current folder. A ".." means what it
    // means to the system: "link/../t.rcd" is beside the link's target, not
    // beside the link as a cleaning of the text would have it. An empty
    // argument stays empty.
    TArgumentFile File() const;

private:
    TArgument(QByteArray bytes, QString text, bool exact);

    QByteArray bytes_;
    QString text_;
    // Whether text_ holds all of bytes_. Where the name is bytes, only the
    // whole path made from them can tell: Qt drops a byte order mark at the
    // start of a name but keeps it further in.
    bool exact_;
};

// The arguments after the program's name. argc and argv are main()'s, once
// the application object has taken out the options that are its own.
QList<TArgument> ProgramArguments(int argc, const char* const* argv);

// Each name whose last part holds '*' or '?' replaced by the names it
// matches, as Windows console programs get them; one that matches nothing
// stays as it is. Elsewhere the shell has done this already and the names
// come back unchanged.
QList<TArgument> ExpandWildcards(const QList<TArgument>& names);

} // namespace platform
