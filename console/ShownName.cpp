/*
 * Turns a file name into a form that is fit to print on a terminal line. ShownName returns the
 * name untouched if every code point passes Shows; otherwise it walks the code points once,
 * opening and closing shell quotes as the kind of character changes, with Escaped spelling out the
 * ones that must not be printed. QuotedName builds on that result.
 */
#include "ShownName.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <algorithm>

namespace {

bool Shows(char32_t c)
{
    // Unassigned, private and surrogate code points are left alone as
    // ls leaves them; controls, format characters and separators are not.
    return c == U' ' || QChar::isPrint(c);
}

QString Escaped(char32_t c)
{
    switch (c) {
    case U'\a':
        return QStringLiteral("\\a");
    case U'\b':
        return QStringLiteral("\\b");
    case U'\t':
        return QStringLiteral("\\t");
    case U'\n':
        return QStringLiteral("\\n");
    case U'\v':
        return QStringLiteral("\\v");
    case U'\f':
        return QStringLiteral("\\f");
    case U'\r':
        return QStringLiteral("\\r");
    default:
        break;
    }
    // Byte by byte, in octal, as the shell reads $'...'.
    QString octal;
    const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
    // Three padded digits keep a digit that follows in the name out of the escape: U+001B gives
    // \033. The unsigned cast keeps bytes from 0x80 up positive, so U+0085 gives \302\205.
    for (const char byte : bytes)
        octal +=
            QStringLiteral("\\%1").arg(static_cast<unsigned char>(byte), 3, 8, QLatin1Char('0'));
    return octal;
}

} // namespace

QString ShownName(const QString& name)
{
    // Whole code points, so that a surrogate pair is judged as one character.
    const QList<uint> characters = name.toUcs4();
    if (std::all_of(characters.begin(), characters.end(),
                    [](uint c) { return Shows(static_cast<char32_t>(c)); }))
        return name;
    enum class State
    {
        Quoted,  // inside '...'
        Outside, // between quotes
        Dollar,  // inside $'...'
    };
    State state = State::Quoted;
    QString shown = QStringLiteral("'");
    for (const uint code : characters) {
        const auto c = static_cast<char32_t>(code);
        if (!Shows(c)) {
            if (state == State::Quoted)
                shown += u'\'';
            if (state != State::Dollar)
                shown += QStringLiteral("$'");
            shown += Escaped(c);
            state = State::Dollar;
            continue;
        }
        if (state != State::Outside && state != State::Quoted)
            shown += u'\'';
        // No quote can stand inside '...', so it goes between quotes: a'b followed by a newline
        // becomes 'a'\''b'$'\n'.
        if (c == U'\'') {
            if (state == State::Quoted)
                shown += u'\'';
            shown += QStringLiteral("\\'");
            state = State::Outside;
            continue;
        }
        if (state != State::Quoted)
            shown += u'\'';
        shown += QString::fromUcs4(&c, 1);
        state = State::Quoted;
    }
    // After \' no quote is open, so none is closed.
    if (state != State::Outside)
        shown += u'\'';
    return shown;
}

QString QuotedName(const QString& name)
{
    const QString shown = ShownName(name);
    return shown != name ? shown : u'\'' + name + u'\'';
}
