/*
 * Decides from the raw arguments whether a run is console work or opens the window, and strips the
 * options that belong to Qt. QtOptionIn classes one argument by its name, WithoutQtOptions walks
 * the list with it and drops what is Qt's, and IsConsoleCommand judges what remains. In both walks
 * "--" ends the reading of options; the first keeps it in the list, so that the second and any
 * later parser still see it. The help text is held here as well.
 */
#include "ConsoleArguments.h"

#include <QString>
#include <QStringView>
#include <algorithm>
#include <iterator>

namespace {

// The options Qt's application objects take out of the arguments, with one
// dash or two, those of the first row with a value after them or after '='.
constexpr QStringView QtOptionsWithValue[] = {
    u"platform",        u"platformpluginpath", u"platformtheme", u"plugin",
    u"qwindowgeometry", u"qwindowicon",        u"qwindowtitle",  u"session",
    u"style",           u"stylesheet",         u"display",       u"geometry",
};
// These never use up the next argument; a value joined on with '=' is dropped along with them.
constexpr QStringView QtFlags[] = {u"reverse", u"widgetcount", u"nograb",
                                   u"dograb",  u"testability", u"qmljsdebugger"};

// How many arguments an option of Qt's takes up, which is what WithoutQtOptions needs to know to
// skip it.
enum class QtOption
{
    None,
    Alone,     // its value, if any, is in the same argument
    WithValue, // the next argument is its value
};

QtOption QtOptionIn(const QString& text)
{
    if (!text.startsWith(u'-') || text == u"-" || text == u"--")
        return QtOption::None;
    // One or two dashes are cut and the name ends at the first '=': "-platform=offscreen" gives
    // "platform" with its value here, so Alone, while a bare "-platform" gives WithValue. The
    // match is exact and minds case.
    QStringView name = QStringView(text).mid(text.startsWith(u"--") ? 2 : 1);
    const qsizetype equals = name.indexOf(u'=');
    const bool valueHere = equals >= 0;
    name = name.left(valueHere ? equals : name.size());
    const auto among = [&](const auto& names) {
        return std::find(std::begin(names), std::end(names), name) != std::end(names);
    };
    if (among(QtFlags))
        return QtOption::Alone;
    if (among(QtOptionsWithValue))
        return valueHere ? QtOption::Alone : QtOption::WithValue;
    return QtOption::None;
}

} // namespace

QList<platform::TArgument> WithoutQtOptions(const QList<platform::TArgument>& given)
{
    QList<platform::TArgument> kept;
    bool tracksOnly = false;
    for (qsizetype at = 0; at < given.size(); ++at) {
        const platform::TArgument& argument = given.at(at);
        // The "--" itself is classed as None and kept. After it even "-platform" counts as a
        // track.
        if (!tracksOnly && argument.Text() == u"--")
            tracksOnly = true;
        const QtOption qt = tracksOnly ? QtOption::None : QtOptionIn(argument.Text());
        // Skips the value as well, so "-style fusion a.rcd" keeps only a.rcd. If the option comes
        // last, the index merely passes the end and the loop stops.
        if (qt == QtOption::WithValue)
            ++at;
        if (qt == QtOption::None)
            kept.append(argument);
    }
    return kept;
}

bool IsConsoleCommand(int argc, const char* const* argv)
{
    QList<platform::TArgument> given;
    // Index 0 is the program's name; with nothing after it the list stays empty and the window
    // opens.
    for (int i = 1; i < argc; ++i)
        given.append(platform::TArgument(QByteArray(argv[i])));
    int tracks = 0;
    bool tracksOnly = false;
    for (const platform::TArgument& argument : WithoutQtOptions(given)) {
        if (!tracksOnly && argument.Text() == u"--") {
            tracksOnly = true;
            continue;
        }
        // One option ahead of any "--" settles the matter, however many tracks there are.
        if (!tracksOnly && argument.LooksLikeOption())
            return true;
        ++tracks;
    }
    // So "a.rcd" is left to the window and "a.rcd b.rcd" is not. "-- a.rcd" counts one track, as
    // the "--" was skipped above.
    return tracks > 1;
}

// Fixed text that is not derived from the parser: an option or exit status changed in
// ConsoleCommand.cpp has to be changed here by hand.
QStringList HelpLines()
{
    return {
        QStringLiteral("Usage: plumbright [TRACK.rcd]"),
        QStringLiteral("  or:  plumbright --show [--] TRACK.rcd..."),
        QStringLiteral("  or:  plumbright [--rail=COLOUR] [--spine=COLOUR] [--support=COLOUR]"),
        QStringLiteral("                  [--] TRACK.rcd..."),
        QStringLiteral("  or:  plumbright --colours-from=SOURCE [--] TRACK.rcd..."),
        QStringLiteral("Shows or changes the rail, spine and support colours of Ultra Coaster 3D"),
        QStringLiteral("tracks. Without options, opens the window, with TRACK.rcd in it when one"),
        QStringLiteral("is given."),
        QString(),
        QStringLiteral("  --show                 print each track's colours, one line each"),
        QStringLiteral("  --rail=COLOUR          give each track this rail colour"),
        QStringLiteral("  --spine=COLOUR         give each track this spine colour"),
        QStringLiteral("  --support=COLOUR       give each track this support colour"),
        QStringLiteral("  --colours-from=SOURCE  give each track the colours of SOURCE: a track,"),
        QStringLiteral("  --colors-from=SOURCE     whose records are copied exactly, or a colour"),
        QStringLiteral("                           scheme file that --show wrote"),
        QStringLiteral("  -h, --help             print this help and exit"),
        QStringLiteral("  -v, --version          print the version and exit"),
        QStringLiteral("  --                     take every later argument for a track, even one"),
        QStringLiteral("                           that starts with '-'"),
        QString(),
        QStringLiteral(
            "A COLOUR is #RRGGBB, #RGB or an SVG colour name such as teal, in any case."),
        QStringLiteral(
            "What is not given keeps the track's own bytes. Each track is saved where it"),
        QStringLiteral(
            "is, as the window saves it; one that another program changed meanwhile, or"),
        QStringLiteral("whose name now leads elsewhere, is left as it is and reported."),
        QString(),
        QStringLiteral("Examples:"),
        QStringLiteral("  plumbright --show -- *.rcd"),
        QStringLiteral("  plumbright --spine=#1F8A3C --support=teal -- *.rcd"),
        QStringLiteral("  plumbright --show -- Hill.rcd > hill.colours"),
        QStringLiteral("  plumbright --colours-from=hill.colours -- *.rcd"),
        QString(),
        QStringLiteral("Exit status:"),
        QStringLiteral("  0  every track was shown or saved"),
        QStringLiteral("  1  some track failed, or the output could not be written; each failure"),
        QStringLiteral("     is one line on standard error that names its track"),
        QStringLiteral("  2  a usage error: no track was read or written"),
    };
}
