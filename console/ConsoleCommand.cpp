/*
 * Does the command line's work: shows or changes the colours of the given tracks and returns an
 * exit status. RunConsoleProgram makes the application object and calls RunConsoleCommand, which
 * parses the arguments, has Check turn them into a Request, gathers the colours from options or a
 * source, and then takes the tracks in order. Failures with files travel as exceptions to a catch
 * block, where FailureLine words the one in flight. A failed track does not stop the rest, but a
 * failed write to the output does.
 */
#include "ConsoleCommand.h"

#include "ColourChange.h"
#include "ColourScheme.h"
#include "ColourText.h"
#include "ConsoleArguments.h"
#include "ConsoleText.h"
#include "FileAccess.h"
#include "PathPieces.h"
#include "PlatformErrors.h"
#include "ShownName.h"
#include "SystemReason.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <exception>
#include <optional>

namespace {

const QString ProgramName = QStringLiteral("plumbright");

// A scheme is a line of text; a file much longer is no scheme but a mistake.
constexpr qint64 LongestScheme = qint64{64} * 1024;

// The members' initialisers run before the constructor's body, so the options are complete when
// the loop adds them. Their descriptions are empty because HelpLines holds the help text.
struct Options
{
    Options()
    {
        // Single-dash words are long options, as Qt's own -platform is.
        Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        for (const QCommandLineOption* option :
             {&Help, &Version, &Show, &Rail, &Spine, &Support, &ColoursFrom})
            Parser.addOption(*option);
    }

    QCommandLineParser Parser;
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                            QString()};
    QCommandLineOption Version{{QStringLiteral("v"), QStringLiteral("version")}, QString()};
    QCommandLineOption Show{QStringLiteral("show"), QString()};
    QCommandLineOption Rail{QStringLiteral("rail"), QString(), QStringLiteral("COLOUR")};
    QCommandLineOption Spine{QStringLiteral("spine"), QString(), QStringLiteral("COLOUR")};
    QCommandLineOption Support{QStringLiteral("support"), QString(), QStringLiteral("COLOUR")};
    QCommandLineOption ColoursFrom{{QStringLiteral("colours-from"), QStringLiteral("colors-from")},
                                   QString(),
                                   QStringLiteral("SOURCE")};
};

// The name of a file the system names by bytes that Qt's text of it cannot
// hold: reported as a file that cannot be opened, rather than another file
// of a similar name read.
class NameNotHeld : public std::exception
{};

// Called inside the callers' try blocks, so that a name without an exact path ends in FailureLine
// like any other failure.
QString PathOf(const platform::TArgument& name)
{
    const platform::TArgumentFile file = name.File();
    if (!file.Exact)
        throw NameNotHeld();
    return file.Path;
}

// What went wrong with the file at path, named as the user gave it, and the
// reason the system gives where it gives one.
QString FailureLine(const QString& path, const QString& shown)
{
    const auto withReason = [&](const QString& what, const QString& reason) {
        return what + shown + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) + u'.';
    };
    // Rethrows the exception being handled to sort it by type, so this may only be called while
    // one is being handled; otherwise the bare throw ends the program. Handlers are tried in
    // order, so NameNotHeld must stay above its base std::exception.
    try {
        throw;
    } catch (const NameNotHeld&) {
        return withReason(QStringLiteral("Cannot open file "), {});
    } catch (const platform::FileOpenError& error) {
        // A reason carried by the error comes first, and only without one is WhyNotReadable asked.
        // The real path in it is replaced, so the line names the file as the user did.
        return withReason(QStringLiteral("Cannot open file "),
                          error.Why().isEmpty() ? platform::WhyNotReadable(path)
                                                : QString(error.Why()).replace(path, shown));
    } catch (const platform::FileCreateError& error) {
        return withReason(QStringLiteral("Cannot create file "),
                          error.Why().isEmpty() ? platform::WhyNotWritable(path)
                                                : QString(error.Why()).replace(path, shown));
    } catch (const platform::PlaceChangedError& error) {
        if (error.SameText())
            return shown + QStringLiteral(" is now in another folder at the same path.");
        return shown + QStringLiteral(" now leads to ") + ShownName(error.Now().Target) + u'.';
    } catch (const platform::Error& error) {
        const QString& message = error.Message();
        // The path is empty when the failure came before PathOf returned. Every text contains an
        // empty one, so without the first test the replacement would run on nothing.
        if (!path.isEmpty() && message.contains(path))
            return QString(message).replace(path, shown) + u'.';
        return shown + QStringLiteral(": ") + message + u'.';
    } catch (const std::exception& error) {
        return shown + QStringLiteral(": ") + QString::fromLocal8Bit(error.what()) + u'.';
    } catch (...) {
        return shown + QStringLiteral(": Unknown error.");
    }
}

// The argument that Qt's parser read as text, with its bytes. An option's
// value may have come after '=' in the same argument. Two arguments that read
// alike but are not alike cannot be told apart: nothing.
std::optional<platform::TArgument> Named(const QString& text,
                                         const QList<platform::TArgument>& given, bool value)
{
    // The loop goes on after a match, since a later argument may read the same and yet be a
    // different one.
    std::optional<platform::TArgument> found;
    for (const platform::TArgument& argument : given) {
        std::optional<platform::TArgument> candidate;
        // For the text "a.rcd", "--colours-from a.rcd" matches here as an argument of its own, and
        // "--colours-from=a.rcd" matches below through its value.
        if (argument.Text() == text)
            candidate = argument;
        else if (value && argument.Text().startsWith(u'-') && argument.Text().contains(u'=') &&
                 argument.Value().Text() == text)
            candidate = argument.Value();
        if (!candidate)
            continue;
        if (found && *found != *candidate)
            return std::nullopt;
        found = candidate;
    }
    if (!found)
        return platform::TArgument(text);
    return found;
}

// "rail #1F8A3C, support #102030": the parts given, as a scheme line has them.
QString Described(const std::array<std::optional<ColourRecord>, 3>& parts)
{
    QStringList described;
    // The index picks both the record and its name, so the array must keep the order of PartNames.
    // With no part given the result is empty.
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (!parts[part])
            continue;
        const std::optional<TColor> colour = ColourOf(*parts[part]);
        // A record copied as it is may hold what no screen colour is.
        described.append(QLatin1String(PartNames[part]) + u' ' +
                         (colour ? ColourText(*colour) : QStringLiteral("NaN")));
    }
    return described.join(QStringLiteral(", "));
}

// A run's request, once every argument has been checked.
struct Request
{
    // Excludes any change: Check refuses a request for both, and one for neither.
    bool Show = false;
    // Holds the colours of the options only; those of a source are added later, to a copy.
    ColourChange Change;
    std::optional<platform::TArgument> Source;
    // Judged by the extension of the source's name, not by its content, and of no meaning without
    // a source.
    bool SourceIsTrack = false;
    QList<platform::TArgument> Tracks;
};

// What the user asked for, or what was wrong with it.
struct Checked
{
    // Empty exactly when Wrong holds a message.
    std::optional<Request> Asked;
    QString Wrong;
};

// Returns at the first fault, so the order of the tests decides which one is reported: repeated
// options, bad colours, options that exclude each other, then the source, then the tracks.
Checked Check(const Options& options, const QList<platform::TArgument>& given)
{
    const QCommandLineParser& parser = options.Parser;
    const auto wrong = [](const QString& what) { return Checked{std::nullopt, what}; };
    const QStringList found = parser.optionNames();
    for (const QCommandLineOption* option :
         {&options.Show, &options.Rail, &options.Spine, &options.Support, &options.ColoursFrom}) {
        // Summed over all names of the option, as one has two spellings: "--colours-from=a
        // --colors-from=b" counts 2 and is refused, where a count by name would see 1 each.
        qsizetype times = 0;
        for (const QString& name : option->names())
            times += found.count(name);
        if (times > 1)
            return wrong(
                QStringLiteral("--%1 is given more than once").arg(option->names().constFirst()));
    }
    Request request;
    request.Show = parser.isSet(options.Show);
    const QCommandLineOption* colours[] = {&options.Rail, &options.Spine, &options.Support};
    bool anyColour = false;
    // Part 0 is the rail, 1 the spine and 2 the support, as in PartNames; a different order here
    // would colour the wrong part.
    for (std::size_t part = 0; part < std::size(colours); ++part) {
        const QCommandLineOption& option = *colours[part];
        if (!parser.isSet(option))
            continue;
        anyColour = true;
        const QString text = parser.value(option);
        const std::optional<TColor> colour = ParseColourText(text);
        if (!colour)
            return wrong(QStringLiteral("--%1: %2 is not a colour: give %3")
                             .arg(option.names().constFirst(), QuotedName(text),
                                  QLatin1String(ColourForms)));
        request.Change.Parts[part] = RecordOf(*colour);
    }
    const bool fromSource = parser.isSet(options.ColoursFrom);
    if (request.Show && (anyColour || fromSource))
        return wrong(QStringLiteral("--show changes nothing and cannot be given with "
                                    "--rail, --spine, --support or --colours-from"));
    if (fromSource && anyColour)
        return wrong(
            QStringLiteral("--colours-from cannot be given with --rail, --spine or --support"));
    // "a.rcd b.rcd" gets here: two tracks count as console work, but nothing says what to do with
    // them.
    if (!request.Show && !anyColour && !fromSource)
        return wrong(QStringLiteral("nothing to do: give --show, a colour or --colours-from "
                                    "(the window opens one track)"));

    const auto alike = [](const QString& name) {
        return QStringLiteral("two arguments read as %1 but name different files")
            .arg(QuotedName(name));
    };
    if (fromSource) {
        const QString text = parser.value(options.ColoursFrom);
        // The parser hands back text only, so Named goes back to the arguments for the one that
        // was meant.
        request.Source = Named(text, given, true);
        if (!request.Source)
            return wrong(alike(text));
        request.SourceIsTrack = platform::HasTrackExtension(text);
    }
    QList<platform::TArgument> tracks;
    for (const QString& text : parser.positionalArguments()) {
        const std::optional<platform::TArgument> track = Named(text, given, false);
        if (!track)
            return wrong(alike(text));
        tracks.append(*track);
    }
    // Expanded before the tests below, so that they judge the resulting names and also catch an
    // expansion that yields nothing.
    request.Tracks = platform::ExpandWildcards(tracks);
    if (request.Tracks.isEmpty())
        return wrong(QStringLiteral("no track given"));
    // One wrong name refuses the whole run before any track has been changed.
    for (const platform::TArgument& track : request.Tracks)
        if (!platform::HasTrackExtension(track.Text()))
            return wrong(QStringLiteral("%1 is not a track file: its name does not end in .rcd")
                             .arg(QuotedName(track.Text())));
    return {request, {}};
}

// The texts Qt's parser is given: the program's name, then each argument,
// with the console's "/?" read as the help it asks for.
QStringList ParserTexts(const QList<platform::TArgument>& given)
{
    // The parser takes the first entry for the program's name and skips it, so an argument in that
    // place would be lost.
    QStringList texts{ProgramName};
    bool tracksOnly = false;
    for (const platform::TArgument& argument : given) {
        tracksOnly = tracksOnly || argument.Text() == u"--";
        const bool help = !tracksOnly && argument.Text() == u"/?" && argument.LooksLikeOption();
        texts.append(help ? QStringLiteral("--help") : argument.Text());
    }
    return texts;
}

// An unknown option as it was typed, without its value.
QString TypedOption(const QString& name, const QList<platform::TArgument>& given)
{
    // The parser reports an unknown option by its bare name. For "blue" this finds "--blue=1" or
    // "-blue" among the arguments, so the message can show the dashes that were typed.
    for (const platform::TArgument& argument : given) {
        if (argument.Text() == u"--")
            break;
        if (!argument.LooksLikeOption())
            continue;
        QString text = argument.Text();
        text.truncate(text.indexOf(u'=') < 0 ? text.size() : text.indexOf(u'='));
        if (QStringView(text).mid(text.startsWith(u"--") ? 2 : 1) == name)
            return ShownName(text);
    }
    // Reached when no argument has that name by itself; two dashes are then assumed.
    return QStringLiteral("--") + ShownName(name);
}

} // namespace

int RunConsoleCommand(const QList<platform::TArgument>& arguments, const ConsoleOutput& output)
{
    // Qt's options have to go first, as the parser was not told of them and would call them
    // unknown.
    const QList<platform::TArgument> given = WithoutQtOptions(arguments);
    const auto usage = [&](const QString& what) {
        output.Error(ProgramName + QStringLiteral(": ") + what + QStringLiteral("; see ") +
                     ProgramName + QStringLiteral(" --help"));
        return UsageError;
    };
    // Reports a failed write itself and returns false, so the callers only have to stop.
    const auto print = [&](const QString& line) {
        const std::optional<QString> failed = output.Line(line);
        if (failed)
            output.Error(ProgramName + QStringLiteral(": write error: ") + *failed);
        return !failed;
    };
    Options options;
    if (!options.Parser.parse(ParserTexts(given))) {
        const QStringList unknown = options.Parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return usage(QStringLiteral("unknown option ") + TypedOption(unknown.first(), given));
        QString error = options.Parser.errorText();
        // The usage line goes on with "; see", so a closing full stop is taken off.
        if (error.endsWith(u'.'))
            error.chop(1);
        return usage(error);
    }
    // Version and help are answered ahead of Check, so they need no track and work beside options
    // it would refuse. With both given, the version wins.
    if (options.Parser.isSet(options.Version))
        return print(ProgramName + u' ' + QStringLiteral(PLUMBRIGHT_VERSION)) ? AllTracksDone
                                                                              : SomeTrackFailed;
    if (options.Parser.isSet(options.Help)) {
        for (const QString& line : HelpLines())
            if (!print(line))
                return SomeTrackFailed;
        return AllTracksDone;
    }
    const Checked checked = Check(options, given);
    if (!checked.Asked)
        return usage(checked.Wrong);
    const Request& request = *checked.Asked;

    ColourChange change = request.Change;
    if (request.Source) {
        const QString shown = ShownName(request.Source->Text());
        // Declared outside the try block so that the handler can pass it on.
        QString path;
        std::optional<ReadScheme> scheme;
        try {
            path = PathOf(*request.Source);
            if (request.SourceIsTrack) {
                const ColourBlock block = ReadColourBlock(path);
                // A track's records are taken over as they are, without a detour through TColor,
                // so even one that is no screen colour is copied.
                for (std::size_t part = 0; part < block.size(); ++part)
                    change.Parts[part] = block[part];
            } else {
                platform::InputFile file(path);
                // Asks for one byte more than is allowed: getting it proves the file too long
                // without reading the rest. Exactly 65536 bytes still pass.
                const QByteArray text = file.Device().read(LongestScheme + 1);
                if (text.size() > LongestScheme)
                    return usage(QStringLiteral("%1 is too long for a colour scheme").arg(shown));
                scheme = ParseColourScheme(text);
            }
        } catch (...) {
            // Without the colours there is nothing to give any track.
            output.Error(FailureLine(path, shown));
            return SomeTrackFailed;
        }
        if (scheme && !scheme->Scheme)
            return usage(
                QStringLiteral("%1:%2: %3").arg(shown).arg(scheme->Line).arg(scheme->Error));
        // Only the parts the scheme names are set, so "rail #FFF" leaves the spine and support of
        // the change empty.
        if (scheme)
            for (std::size_t part = 0; part < change.Parts.size(); ++part)
                if (scheme->Scheme->Parts[part])
                    change.Parts[part] = RecordOf(*scheme->Scheme->Parts[part]);
    }
    // Once a track has failed this stays at SomeTrackFailed; later successes do not reset it.
    int status = AllTracksDone;
    for (const platform::TArgument& track : request.Tracks) {
        const QString shown = ShownName(track.Text());
        QString path;
        QString line;
        try {
            path = PathOf(track);
            if (request.Show) {
                const ColourBlock block = ReadColourBlock(path);
                std::array<std::optional<ColourRecord>, 3> parts;
                for (std::size_t part = 0; part < block.size(); ++part) {
                    // Shown as the window would show it, or refused as it refuses.
                    if (!ColourOf(block[part]))
                        throw platform::InvalidFloatOperation();
                    parts[part] = block[part];
                }
                line = shown + QStringLiteral(": ") + Described(parts);
            } else {
                // Each track gets a fresh document, so nothing carries over from the one before.
                // The line is made after the save, so a save that throws is not printed as done.
                TrackDocument document;
                ReadTrack(document, path);
                SaveRecoloured(document, change);
                line = shown + QStringLiteral(": ") + Described(change.Parts);
            }
        } catch (...) {
            output.Error(FailureLine(path, shown));
            status = SomeTrackFailed;
            continue;
        }
        // What cannot be told is not done: no further track is touched.
        if (!print(line))
            return SomeTrackFailed;
    }
    return status;
}

int RunConsoleProgram(int& argc, char** argv)
{
    // QCoreApplication keeps a reference to argc, which is why it is passed by reference all the
    // way and must outlive this object.
    const QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(QStringLiteral(PLUMBRIGHT_VERSION));
    try {
        return RunConsoleCommand(platform::ProgramArguments(argc, argv),
                                 {platform::WriteOutputLine, platform::WriteErrorLine});
    } catch (...) {
        // Out of memory before any track, say: said as any failure is.
        platform::WriteErrorLine(FailureLine({}, ProgramName));
        return SomeTrackFailed;
    }
}
