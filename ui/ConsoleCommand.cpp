/*
 * Decides from the arguments whether a run belongs to the console, and carries such a run out.
 * Options describes the command line for both steps, so they agree on what counts as an option.
 * RunConsoleCommand parses the arguments as text, answers version and help, and has Check turn the
 * rest into a Request before a track is read. Named leads from the parser's text back to the
 * original argument, which is what files are opened by. Tracks are then handled one at a time, and
 * a failure in one is reported without stopping the others.
 */
#include "ConsoleCommand.h"

#include "ColourChange.h"
#include "ColourText.h"
#include "ConsoleText.h"
#include "PathPieces.h"
#include "PlatformErrors.h"
#include "TrackDocument.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <exception>
#include <optional>

namespace {

const QString ProgramName = QStringLiteral("plumbright");

// The one description of the command line, for telling it from the window's
// arguments and for the run itself.
struct Options
{
    // The member initialisers have run by now, so help and version are already registered and come
    // before the options added here.
    Options()
    {
        // Qt's own options such as -platform or -reverse must read as unknown
        // words, not as -p -l -a ... of which one might be ours.
        Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        Parser.setApplicationDescription(
            QStringLiteral("Shows or changes the rail, spine and support colours of Ultra Coaster "
                           "3D tracks. Without options, opens the window, with TRACK.rcd in it "
                           "when one is given."));
        Parser.addOption(Show);
        Parser.addOption(Rail);
        Parser.addOption(Spine);
        Parser.addOption(Support);
        Parser.addOption(ColoursFrom);
        Parser.addPositionalArgument(
            QStringLiteral("tracks"),
            QStringLiteral("The track files, each saved where it is. Other colours are kept."),
            QStringLiteral("TRACK.rcd..."));
    }

    // Must stay the first member: Help and Version call it in their initialisers, and members are
    // built in the order they are declared.
    QCommandLineParser Parser;
    QCommandLineOption Help = Parser.addHelpOption();
    QCommandLineOption Version = Parser.addVersionOption();
    QCommandLineOption Show{QStringLiteral("show"),
                            QStringLiteral("Print each track's rail, spine and support colours.")};
    QCommandLineOption Rail{QStringLiteral("rail"),
                            QStringLiteral("Give each track this rail colour."),
                            QStringLiteral("#RRGGBB")};
    QCommandLineOption Spine{QStringLiteral("spine"),
                             QStringLiteral("Give each track this spine colour."),
                             QStringLiteral("#RRGGBB")};
    QCommandLineOption Support{QStringLiteral("support"),
                               QStringLiteral("Give each track this support colour."),
                               QStringLiteral("#RRGGBB")};
    QCommandLineOption ColoursFrom{
        QStringLiteral("colours-from"),
        QStringLiteral("Give each track the rail, spine and support colours of SOURCE.rcd."),
        QStringLiteral("SOURCE.rcd")};
};

// What went wrong, as the window's error report words it.
QString CurrentErrorText()
{
    // Rethrows the exception being handled to sort it by type, so this may be called only from
    // inside a catch block; with no exception in flight the bare throw ends the program.
    try {
        throw;
    } catch (const platform::Error& error) {
        return error.Message() + u'.';
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what()) + u'.';
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

// The path a track is opened by; one whose bytes Qt cannot hold is reported
// as the window reports it, rather than another file of a similar name read.
QString PathOf(const platform::TArgument& name)
{
    const platform::TArgumentFile file = name.File();
    if (!file.Exact)
        throw platform::FileOpenError(file.Path);
    return file.Path;
}

// The argument that Qt's parser read as text, with its bytes. An option's
// value may have come after '=' in the same argument. Two arguments that read
// alike but are not alike cannot be told apart: nothing.
std::optional<platform::TArgument> Named(const QString& text,
                                         const QList<platform::TArgument>& given, bool value)
{
    // Keeps scanning after a match, because a later argument may read the same and yet differ in
    // its bytes.
    std::optional<platform::TArgument> found;
    for (const platform::TArgument& argument : given) {
        std::optional<platform::TArgument> candidate;
        // With value set, "--colours-from=a.rcd" matches the text "a.rcd" through its part after
        // '='. The leading '-' is required so that a file called x=a.rcd is not split.
        if (argument.Text() == text)
            candidate = argument;
        else if (value && argument.Text().startsWith(u'-') && argument.Text().contains(u'=') &&
                 argument.Value().Text() == text)
            candidate = argument.Value();
        if (!candidate)
            continue;
        // The same argument given twice is no conflict; only a differing one makes the name
        // ambiguous.
        if (found && *found != *candidate)
            return std::nullopt;
        found = candidate;
    }
    // No argument matches the text, so the text itself has to serve as the name.
    if (!found)
        return platform::TArgument(text);
    return found;
}

// Lists only the colours that are set, for example "rail #FF8000, support #000000" when the spine
// is left alone.
QString Described(const ColourChange& change)
{
    QStringList parts;
    if (change.Rail)
        parts.append(QStringLiteral("rail ") + ColourText(*change.Rail));
    if (change.Spine)
        parts.append(QStringLiteral("spine ") + ColourText(*change.Spine));
    if (change.Support)
        parts.append(QStringLiteral("support ") + ColourText(*change.Support));
    return parts.join(QStringLiteral(", "));
}

// Sets all three colours, so a change made from a source track replaces each of them, while one
// made from options can leave some unset.
ColourChange ColoursOf(const TrackDocument& document)
{
    return {document.RailColor, document.SpineColor, document.SupportColor};
}

// A run's request, once every argument has been checked.
struct Request
{
    bool Show = false;
    ColourChange Change;
    std::optional<platform::TArgument> Source;
    QList<platform::TArgument> Tracks;
};

// What the user asked for, or what was wrong with it.
struct Checked
{
    // Empty exactly when Wrong holds the reason; callers test this one before using the request.
    std::optional<Request> Asked;
    QString Wrong;
};

Checked Check(const Options& options, const QList<platform::TArgument>& given)
{
    const QCommandLineParser& parser = options.Parser;
    const auto wrong = [](const QString& what) { return Checked{std::nullopt, what}; };
    // An option appears here once for each time it was given, so a count above one is a repeat.
    // Left unchecked, value() would quietly take the last one.
    const QStringList found = parser.optionNames();
    for (const QCommandLineOption* option :
         {&options.Show, &options.Rail, &options.Spine, &options.Support, &options.ColoursFrom}) {
        const QString& name = option->names().constFirst();
        if (found.count(name) > 1)
            return wrong(QStringLiteral("--%1 is given more than once.").arg(name));
    }
    Request request;
    request.Show = parser.isSet(options.Show);
    // Pairs each option with a reference into request.Change, so that assigning the parsed colour
    // in the loop fills in the request itself.
    const struct
    {
        const QCommandLineOption& Option;
        std::optional<TColor>& Colour;
    } colours[] = {{options.Rail, request.Change.Rail},
                   {options.Spine, request.Change.Spine},
                   {options.Support, request.Change.Support}};
    bool anyColour = false;
    for (const auto& [option, colour] : colours) {
        if (!parser.isSet(option))
            continue;
        anyColour = true;
        const QString text = parser.value(option);
        colour = ParseColourText(text);
        if (!colour)
            return wrong(QStringLiteral("--%1: '%2' is not a colour of the form #RRGGBB.")
                             .arg(option.names().constFirst(), text));
    }
    // From here on the combinations are checked: exactly one of showing, giving colours and
    // copying them from a source must remain.
    const bool fromSource = parser.isSet(options.ColoursFrom);
    if (request.Show && (anyColour || fromSource))
        return wrong(QStringLiteral("--show changes nothing and cannot be given with "
                                    "--rail, --spine, --support or --colours-from."));
    if (fromSource && anyColour)
        return wrong(
            QStringLiteral("--colours-from cannot be given with --rail, --spine or --support."));
    if (!request.Show && !anyColour && !fromSource)
        return wrong(QStringLiteral("Nothing to do: give --show, a colour or --colours-from."));

    const auto notTrack = [](const QString& name) {
        return QStringLiteral("'%1' is not a track file: its name does not end in .rcd.").arg(name);
    };
    const auto alike = [](const QString& name) {
        return QStringLiteral("Two arguments read as '%1' but name different files.").arg(name);
    };
    if (fromSource) {
        const QString text = parser.value(options.ColoursFrom);
        // The source may be an argument of its own or follow '=', so values are searched too.
        request.Source = Named(text, given, true);
        if (!request.Source)
            return wrong(alike(text));
        if (!platform::HasTrackExtension(text))
            return wrong(QStringLiteral("--colours-from: ") + notTrack(text));
    }
    QList<platform::TArgument> tracks;
    for (const QString& text : parser.positionalArguments()) {
        // A track is a whole argument, so the part after an option's '=' is not considered.
        const std::optional<platform::TArgument> track = Named(text, given, false);
        if (!track)
            return wrong(alike(text));
        tracks.append(*track);
    }
    // Expanded before the checks below, so these see the resulting names, and a list left empty is
    // refused.
    request.Tracks = platform::ExpandWildcards(tracks);
    if (request.Tracks.isEmpty())
        return wrong(QStringLiteral("No track given."));
    // Every name is checked before the caller opens one: a wrong extension on the last track keeps
    // the first from being changed.
    for (const platform::TArgument& track : request.Tracks)
        if (!platform::HasTrackExtension(track.Text()))
            return wrong(notTrack(track.Text()));
    return {request, {}};
}

} // namespace

bool IsConsoleCommand(int argc, const char* const* argv)
{
    if (argc <= 1)
        return false;
    QStringList arguments;
    // The program's name is included because the parser skips the first entry.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    Options options;
    // The result is ignored on purpose: a known option with its value missing still counts, and
    // RunConsoleCommand then reports the error. Unknown options are not in optionNames, so they
    // alone do not make a console run.
    options.Parser.parse(arguments);
    return !options.Parser.optionNames().isEmpty();
}

int RunConsoleCommand(const QList<platform::TArgument>& given, const ConsoleOutput& output,
                      const std::function<void(const QString& path)>& afterRead)
{
    Options options;
    // The parser expects a program name first, which given does not contain.
    QStringList texts{ProgramName};
    for (const platform::TArgument& argument : given)
        texts.append(argument.Text());
    const auto usage = [&](const QString& what) {
        output.Error(ProgramName + QStringLiteral(": ") + what);
        output.Error(QStringLiteral("Try '%1 --help' for more information.").arg(ProgramName));
        return UsageError;
    };
    if (!options.Parser.parse(texts))
        return usage(options.Parser.errorText());
    // In the order Qt's own handling of these options takes them.
    if (options.Parser.isSet(options.Version)) {
        output.Line(ProgramName + u' ' + QStringLiteral(PLUMBRIGHT_VERSION));
        return AllTracksDone;
    }
    // Qt registers --help-all along with --help, but as a separate option that Help does not
    // cover.
    if (options.Parser.isSet(options.Help) || options.Parser.isSet(QStringLiteral("help-all"))) {
        QStringList lines = options.Parser.helpText().split(u'\n');
        // Splitting at line ends leaves empty entries after the last one; blank lines inside the
        // text stay.
        while (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        for (const QString& line : lines)
            output.Line(line);
        return AllTracksDone;
    }
    // Comes after version and help, so those answer even when no track is named.
    const Checked checked = Check(options, given);
    if (!checked.Asked)
        return usage(checked.Wrong);
    const Request& request = *checked.Asked;

    ColourChange change = request.Change;
    // Check refuses colours together with a source, so replacing change here loses nothing. The
    // source is read once, before any track is written, so its colours stay the same even if it is
    // also among the tracks.
    if (request.Source) {
        try {
            TrackDocument source;
            ReadTrack(source, PathOf(*request.Source));
            change = ColoursOf(source);
        } catch (...) {
            // Without the colours there is nothing to give any track.
            output.Error(CurrentErrorText());
            return SomeTrackFailed;
        }
    }
    int status = AllTracksDone;
    for (const platform::TArgument& track : request.Tracks) {
        // Each track has its own document and its own try block: a failure sets the status, which
        // later successes do not reset, and the loop goes on.
        try {
            TrackDocument document;
            ReadTrack(document, PathOf(track));
            if (request.Show) {
                output.Line(track.Text() + QStringLiteral(": ") + Described(ColoursOf(document)));
                continue;
            }
            // Runs inside the try block, so an exception from the callback counts as this track's
            // failure and the track is not saved.
            if (afterRead)
                afterRead(document.CurrentFile);
            SaveRecoloured(document, change);
            // Reached only when the save did not throw, so a printed line means the track was
            // written.
            output.Line(track.Text() + QStringLiteral(": ") + Described(change));
        } catch (...) {
            output.Error(CurrentErrorText());
            status = SomeTrackFailed;
        }
    }
    return status;
}

int RunConsoleProgram(int& argc, char** argv)
{
    // Qt keeps a reference to argc and may remove arguments it handles itself, which is why argc
    // is passed by reference all the way.
    const QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(QStringLiteral(PLUMBRIGHT_VERSION));
    // Catches what the handlers for single tracks do not cover, such as a failure while the
    // arguments are being checked.
    try {
        return RunConsoleCommand(platform::ProgramArguments(argc, argv),
                                 {platform::WriteOutputLine, platform::WriteErrorLine});
    } catch (...) {
        // Out of memory before any track, say: said as any failure is.
        platform::WriteErrorLine(CurrentErrorText());
        return SomeTrackFailed;
    }
}
