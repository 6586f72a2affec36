// The command line's decisions that need no process: which arguments are its
// own, the colours and names it reads and prints, the bytes it keeps, and
// names that Qt's text of them cannot tell apart.
#include "ConsoleCommand.h"

#include "ColourChange.h"
#include "ColourScheme.h"
#include "ColourText.h"
#include "ConsoleArguments.h"
#include "ConsoleRun.h"
#include "QtPrinters.h"
#include "ShownName.h"
#include "TrackFixture.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <bit>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace console {
namespace {

// Each case holds the arguments after the program's name. A lone track or Qt's own options leave
// the window in charge, while two tracks or any other option choose the console. An option that
// takes a value uses up the next argument, so "--show" after "-qwindowtitle" is a title, and after
// "--" an argument is a name even when it starts with a dash.
TEST(IsConsoleCommandTest, OptionsAndPacksLeaveTheWindowOneTrackDoesNot)
{
    const struct
    {
        std::vector<const char*> Given;
        bool Console;
    } cases[] = {
        {{}, false},
        {{"loop.rcd"}, false},
        {{"-"}, false},
        {{"--", "--show"}, false},
        {{"--", "-dash.rcd"}, false},
        // Qt's own options, which the window's application object takes.
        {{"-reverse", "loop.rcd"}, false},
        {{"-platform", "offscreen", "-style", "fusion"}, false},
        {{"--platform", "offscreen", "loop.rcd"}, false},
        {{"-style=fusion", "-stylesheet", "s.qss", "loop.rcd"}, false},
        {{"-qwindowtitle", "--show"}, false},
        {{"a.rcd", "b.rcd"}, true},
        {{"--", "a.rcd", "b.rcd"}, true},
        {{"-platform", "offscreen", "a.rcd", "b.rcd"}, true},
        {{"--frobnicate"}, true},
        {{"--rial=#00FF00", "Hill.rcd"}, true},
        {{"-x", "Hill.rcd"}, true},
        {{"--colors-from=a.rcd", "b.rcd"}, true},
        {{"--show", "loop.rcd"}, true},
        {{"loop.rcd", "--support=#000000"}, true},
        {{"--rail"}, true},
        {{"-colours-from", "s.rcd"}, true},
        {{"-h"}, true},
        {{"--help"}, true},
        {{"-v"}, true},
        {{"--version", "--frobnicate"}, true},
    };
    for (const auto& c : cases) {
        // The list has no null pointer at its end, unlike main's argv, so the count passed below
        // is the one bound the function can go by.
        std::vector<const char*> argv{"plumbright"};
        argv.insert(argv.end(), c.Given.begin(), c.Given.end());
        std::string shown;
        for (const char* argument : c.Given)
            shown += std::string(argument) + ' ';
        SCOPED_TRACE(shown);
        EXPECT_EQ(IsConsoleCommand(static_cast<int>(argv.size()), argv.data()), c.Console);
    }
    // The console's own way to ask for help on Windows; elsewhere a path.
    const char* const help[] = {"plumbright", "/?"};
#ifdef Q_OS_WIN
    EXPECT_TRUE(IsConsoleCommand(2, help));
#else
    EXPECT_FALSE(IsConsoleCommand(2, help));
#endif
}

// What one run in this process gave back: the lines meant for output, the lines meant for errors,
// and the exit status, which stays -1 until the run returns.
struct Printed
{
    QStringList Lines;
    QStringList Errors;
    int Status = -1;
};

// Runs the command with two callbacks that gather its lines in memory, so a test can check output
// and status without starting a process. The callbacks hold references to the local result, which
// outlives the call.
Printed RunInProcess(const QList<platform::TArgument>& given)
{
    Printed printed;
    printed.Status =
        RunConsoleCommand(given, {[&](const QString& line) -> std::optional<QString> {
                                      // The callback answers with the reason a line could not be
                                      // written, or with nothing when it was. This one reports
                                      // success for each line; a test of failing output has to
                                      // pass its own callback.
                                      printed.Lines.append(line);
                                      return std::nullopt;
                                  },
                                  [&](const QString& line) { printed.Errors.append(line); }});
    return printed;
}

// For arguments that are plain text. A test whose names are not valid text must build its
// arguments from bytes and call the other overload, since a QString could not carry them.
Printed RunInProcess(const QStringList& given)
{
    QList<platform::TArgument> arguments;
    for (const QString& text : given)
        arguments.append(platform::TArgument(text));
    return RunInProcess(arguments);
}

// Checks a table of accepted and refused spellings first, then the names Qt lists. In the short
// form each digit is doubled, so "#F0a" is FF00AA. Spaces, signs and digits outside hexadecimal
// are refused, not skipped or read as zero.
TEST(ColourTextTest, TakesWhatQtsParserTakesInAnyCaseAndNothingElse)
{
    const struct
    {
        const char* Text;
        std::optional<std::uint32_t> Rgb;
    } cases[] = {
        {"#1F8A3C", 0x1F8A3C},       {"#1f8a3c", 0x1F8A3C},        {"#F0a", 0xFF00AA},
        {"#000", 0x000000},          {"teal", 0x008080},           {"TEAL", 0x008080},
        {"DarkSlateGrey", 0x2F4F4F}, {"#00zz00", std::nullopt},    {"#00gg00", std::nullopt},
        {"#GGHHII", std::nullopt},   {"#0g0", std::nullopt},       {"#12345", std::nullopt},
        {"#1234567", std::nullopt},  {"#12", std::nullopt},        {"#", std::nullopt},
        {"", std::nullopt},          {"+12345", std::nullopt},     {"#12 345", std::nullopt},
        {" #123456", std::nullopt},  {"red ", std::nullopt},       {"transparent", std::nullopt},
        {"redd", std::nullopt},      {"\u212Ahaki", std::nullopt}, // the Kelvin sign, which lowers
                                                                   // to 'k'
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        SCOPED_TRACE(text.toStdString());
        const std::optional<TColor> colour = ParseColourText(text);
        // Stops the test on a mismatch, so the expected value read below is there whenever a
        // colour was parsed.
        ASSERT_EQ(colour.has_value(), c.Rgb.has_value());
        if (colour) {
            // Compared as text because a TColor keeps red in its low byte, the reverse of the
            // numbers in the table. The width of six with zero fill matters: teal is 0x008080,
            // which would otherwise print as #8080.
            EXPECT_EQ(ColourText(*colour),
                      QStringLiteral("#%1").arg(*c.Rgb, 6, 16, QChar(u'0')).toUpper());
        }
    }
    // Every name Qt knows, as Qt reads it.
    int names = 0;
    for (const QString& name : QColor::colorNames()) {
        const QColor qt = QColor::fromString(name);
        // Skips "transparent", which Qt lists as a name but the table above expects to be refused.
        if (qt.alpha() != 255)
            continue;
        ++names;
        // Each name is tried as Qt spells it and in capitals, and both must give the colour Qt
        // itself reads.
        for (const QString& spelt : {name, name.toUpper()}) {
            const std::optional<TColor> colour = ParseColourText(spelt);
            ASSERT_TRUE(colour) << spelt.toStdString();
            EXPECT_EQ(ColourText(*colour), qt.name().toUpper()) << spelt.toStdString();
        }
    }
    // Without this the loop would pass unnoticed if Qt's list came back empty or nearly so.
    EXPECT_GT(names, 140);
}

// A name without control characters is shown bare, even with a space or an apostrophe in it. One
// control character is enough to quote the whole name: ordinary runs go in '...' and controls in
// $'...', with an empty '' in front when a control comes first. Controls without a letter escape
// are written as the octal of their UTF-8 bytes, so U+009B, bytes C2 9B, becomes \302\233.
TEST(ShownNameTest, NamesAreQuotedAsLsQuotesThemOnlyWhenTheyHoldControls)
{
    // Each as `ls --quoting-style=shell-escape` prints it.
    const struct
    {
        QString Name;
        QString Shown;
    } cases[] = {
        {QStringLiteral("plain.rcd"), QStringLiteral("plain.rcd")},
        {QStringLiteral("sp ace.rcd"), QStringLiteral("sp ace.rcd")},
        {QStringLiteral("it's.rcd"), QStringLiteral("it's.rcd")},
        {QStringLiteral("caf\u00E9.rcd"), QStringLiteral("caf\u00E9.rcd")},
        {QStringLiteral("a\nb.rcd"), QStringLiteral("'a'$'\\n''b.rcd'")},
        {QStringLiteral("\x1b[2Jx.rcd"), QStringLiteral("''$'\\033''[2Jx.rcd'")},
        {QStringLiteral("tab\there.rcd"), QStringLiteral("'tab'$'\\t''here.rcd'")},
        {QStringLiteral("it's\n.rcd"), QStringLiteral("'it'\\''s'$'\\n''.rcd'")},
        {QStringLiteral("sp ace\x01.rcd"), QStringLiteral("'sp ace'$'\\001''.rcd'")},
        {QStringLiteral("\x7f.rcd"), QStringLiteral("''$'\\177''.rcd'")},
        {QStringLiteral("c1\u009B.rcd"), QStringLiteral("'c1'$'\\302\\233''.rcd'")},
        {QStringLiteral("end\n"), QStringLiteral("'end'$'\\n'")},
        {QStringLiteral("\r"), QStringLiteral("''$'\\r'")},
        {QStringLiteral("x\x01\x02y"), QStringLiteral("'x'$'\\001\\002''y'")},
        {QStringLiteral("\n'a"), QStringLiteral("''$'\\n'\\''a'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown.toStdString());
        EXPECT_EQ(ShownName(c.Name), c.Shown);
    }
}

// A scheme is a single line of parts and colours, with an optional name in front, and blank lines,
// a byte order mark and either line ending are accepted around it. The failing cases fix both the
// message and the line it points to.
TEST(ColourSchemeTest, OneLineOfPartsIsASchemeAnythingElseNamesItsLine)
{
    const std::optional<TColor> none;
    const struct
    {
        QByteArray Text;
        // In the order rail, spine, support. TColor numbers run blue, green, red from the high
        // byte down, so #1F8A3C is written 0x3C8A1F and teal, #008080, is 0x808000.
        std::array<std::optional<TColor>, 3> Parts;
        int Line;
        QString Error;
    } cases[] = {
        {"Hill.rcd: rail #1F8A3C, spine #8000FF, support #FFFFFF\n",
         {0x3C8A1F, 0xFF0080, 0xFFFFFF},
         0,
         {}},
        // The name may hold ": " itself; the colours follow the last one.
        {"a: b.rcd: rail #123456\r\n", {0x563412, none, none}, 0, {}},
        {"\xEF\xBB\xBF\n\n  support teal, rail #F00  \n\n", {0x0000FF, none, 0x808000}, 0, {}},
        {"spine red", {none, 0x0000FF, none}, 0, {}},
        {"",
         {},
         1,
         QStringLiteral("a colour scheme holds a line of colours, and this file holds none")},
        {"\n\n",
         {},
         1,
         QStringLiteral("a colour scheme holds a line of colours, and this file holds none")},
        {"\nrail #123456\nspine #123456\n",
         {},
         3,
         QStringLiteral("a colour scheme holds one line of colours")},
        {"x.rcd: rail #12345",
         {},
         1,
         QStringLiteral(
             "'#12345' is not a colour: give #RRGGBB, #RGB or a colour name such as teal")},
        {"\n\nx.rcd: rail #00zz00",
         {},
         3,
         QStringLiteral(
             "'#00zz00' is not a colour: give #RRGGBB, #RGB or a colour name such as teal")},
        {"rails #123456",
         {},
         1,
         QStringLiteral("'rails #123456' is not a part and its colour, such as 'rail #1F8A3C'")},
        {"rail #123456 #654321",
         {},
         1,
         QStringLiteral(
             "'rail #123456 #654321' is not a part and its colour, such as 'rail #1F8A3C'")},
        {"rail #123456, rail #654321", {}, 1, QStringLiteral("the rail is given more than once")},
        {"rail \x1b[2J",
         {},
         1,
         QStringLiteral(
             "''$'\\033''[2J' is not a colour: give #RRGGBB, #RGB or a colour name such as teal")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        const ReadScheme read = ParseColourScheme(c.Text);
        EXPECT_EQ(read.Line, c.Line);
        EXPECT_EQ(read.Error, c.Error);
        // A result holds either a scheme or an error; an empty error must go with a scheme.
        ASSERT_EQ(read.Scheme.has_value(), c.Error.isEmpty());
        if (read.Scheme) {
            // Compares the optionals themselves, so a part left out must stay empty and may not
            // turn into black, which is the value 0.
            EXPECT_EQ(read.Scheme->Parts, c.Parts);
        }
    }
}

// Blocks no screen colour describes exactly: what a part not named holds
// must come through to the byte.
const std::array<float, 9> OddBlocks[] = {
    {0.3f, 0.6f, 0.7f, 0.123456f, 0.5f, 0.5f, 2.0f, -1.0f, 0.3f},
    {-0.0f, 0.0f, -0.0f, 1e-40f, -1e-40f, 1.0f, 0.999f, 0.001f, 0.5f},
    {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f, 0.1f, 0.2f, 0.3f,
     -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
     -std::numeric_limits<float>::infinity()},
    {1e30f, -1e30f, 255.0f, 0.25f, 0.75f, 0.125f, 0.0f, 0.0f, 0.0f},
};

// Lays out nine floats as the 36 bytes at a track's end, low byte first. A payload given here is
// merged into the NaNs: 0x7FC00000 with 0x1234 becomes 0x7FC01234, so a copy that rebuilds the NaN
// from its value shows up as changed bytes.
QByteArray BlockBytes(const std::array<float, 9>& block, std::uint32_t nanPayload = 0)
{
    QByteArray bytes;
    for (const float component : block) {
        // The bits are taken as they are because comparing values would miss differences such as
        // that between 0.0f and -0.0f.
        auto bits = std::bit_cast<std::uint32_t>(component);
        // A NaN's payload, which a conversion need not keep.
        if (std::isnan(component))
            bits |= nanPayload;
        for (int i = 0; i < 4; ++i)
            bytes.append(static_cast<char>((bits >> (8 * i)) & 0xFFu));
    }
    return bytes;
}

// Changes one part at a time over each odd block, then copies each block whole from another track.
// Bytes are compared instead of colours, because values such as 2.0f, -1.0f or a NaN would not
// survive a trip through a screen colour.
TEST(ConsoleBytesTest, APartNotNamedKeepsItsBytesAndACopyIsExact)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString track = dir.filePath(QStringLiteral("t.rcd"));
    const QString source = dir.filePath(QStringLiteral("source.rcd"));
    const char* const parts[] = {"--rail=#000000", "--spine=#000000", "--support=#000000"};
    std::uint32_t seed = 40;
    for (const auto& block : OddBlocks) {
        const QByteArray odd = BlockBytes(block, 0x1234);
        for (std::size_t part = 0; part < 3; ++part) {
            SCOPED_TRACE(std::string(parts[part]) + " over block " + odd.toHex().toStdString());
            // A new seed for each run gives a new body. The body's 777 bytes are no multiple of
            // four, so the block does not start on a float boundary of the file.
            const QByteArray before = fixture::RandomBytes(777, ++seed) + odd;
            fixture::WriteFile(track, before);
            const Printed printed = RunInProcess({QString::fromLatin1(parts[part]), track});
            ASSERT_EQ(printed.Status, AllTracksDone) << printed.Errors.join(u'\n').toStdString();
            QByteArray expected = before;
            const ColourRecord black = RecordOf(0);
            // The spine is part 1, so its record covers offsets 789 to 800 of the 813 bytes. The
            // bytes on both sides, the other two parts included, must stay as they were.
            expected.replace(777 + static_cast<qsizetype>(part) * 12, 12,
                             QByteArray(reinterpret_cast<const char*>(black.data()), 12));
            EXPECT_SAME_BYTES(fixture::ReadFile(track), expected);
        }
        SCOPED_TRACE("--colours-from a source with block " + odd.toHex().toStdString());
        const QByteArray target = fixture::RandomBytes(500, ++seed) + BlockBytes(OddBlocks[0]);
        fixture::WriteFile(track, target);
        // The source is 126 bytes long and the target 536, so the block has to be found from the
        // end of each file and not at a shared offset.
        fixture::WriteFile(source, fixture::RandomBytes(90, ++seed) + odd);
        // Both spellings of the option are accepted. The second run starts from the track the
        // first one left, which already holds the block, and must leave the same bytes.
        for (const char* option : {"--colours-from=", "--colors-from="}) {
            const Printed printed = RunInProcess({QString::fromLatin1(option) + source, track});
            ASSERT_EQ(printed.Status, AllTracksDone) << printed.Errors.join(u'\n').toStdString();
            EXPECT_SAME_BYTES(fixture::ReadFile(track), target.left(500) + odd);
        }
    }
}

// Uses a source far too large for memory, so a run that loaded the whole file would fail here. It
// is read once as the source of colours and once by --show.
TEST(ConsoleBytesTest, ASourceOrShownTrackIsReadNoFurtherThanItsBlock)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a sparse file of a terabyte needs a file system that keeps holes";
#else
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A terabyte, nearly all of it a hole: read whole it could never be held.
    const QString huge = dir.filePath(QStringLiteral("huge.rcd"));
    const QByteArray block = BlockBytes(OddBlocks[1]);
    {
        // The inner scope closes the file, which flushes the buffered block to disk before the
        // command opens it by name.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        constexpr qint64 Size = qint64{1} << 40;
        // resize sets the length without writing data, so the block's 36 bytes at the end are the
        // whole of what is written. A refusal at any of the three steps skips the test, since it
        // says nothing about the command.
        if (!file.resize(Size) || !file.seek(Size - 36) || file.write(block) != 36)
            GTEST_SKIP() << "this file system holds no sparse file of a terabyte";
    }
    const QString track = dir.filePath(QStringLiteral("t.rcd"));
    const QByteArray target = fixture::RandomBytes(300, 51) + BlockBytes(OddBlocks[0]);
    fixture::WriteFile(track, target);
    Printed printed = RunInProcess({QStringLiteral("--colours-from=") + huge, track});
    ASSERT_EQ(printed.Status, AllTracksDone) << printed.Errors.join(u'\n').toStdString();
    EXPECT_SAME_BYTES(fixture::ReadFile(track), target.left(300) + block);
    printed = RunInProcess({QStringLiteral("--show"), huge});
    EXPECT_EQ(printed.Status, AllTracksDone) << printed.Errors.join(u'\n').toStdString();
    // The block's rail holds signed zeros and shows as 000000. The spine's two tiny values also
    // give 00, next to a full blue. In the support, 0.999 of 255 is 254.7 and gives FF, 0.001
    // gives 00, and 0.5 is 127.5 and gives 80.
    EXPECT_EQ(
        printed.Lines,
        QStringList({huge + QStringLiteral(": rail #000000, spine #0000FF, support #FF0080")}));
#endif
}

// The output callback fails on its first call, as on a full disk. Whether the run edits tracks,
// shows them or prints help or the version, it must stop at that line, report the reason once and
// return a failing status.
TEST(ConsoleOutputTest, AnOutputThatCannotBeWrittenEndsTheRunWithOneLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The option comes first, so the tracks are given[1] and given[2], while their original bytes
    // are before[0] and before[1].
    QStringList given{QStringLiteral("--spine=#123456")};
    QList<QByteArray> before;
    for (const char* name : {"a.rcd", "b.rcd"}) {
        given.append(dir.filePath(QString::fromLatin1(name)));
        // The size is read before the append, so the two tracks get the seeds 60 and 61 and differ
        // in content.
        before.append(Track(1000, static_cast<std::uint32_t>(before.size()) + 60, {1, 2, 3}));
        fixture::WriteFile(given.last(), before.last());
    }
    // The editing run is the one of the four that may write to the tracks, so the checks after the
    // loop speak of its effect.
    for (const QStringList& arguments :
         {given, QStringList{QStringLiteral("--show"), given[1], given[2]},
          QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("--version")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QStringList errors;
        int lines = 0;
        QList<platform::TArgument> arguments8;
        for (const QString& text : arguments)
            arguments8.append(platform::TArgument(text));
        // Called directly because the output callback in RunInProcess reports success for each
        // line.
        const int status =
            RunConsoleCommand(arguments8, {[&](const QString&) -> std::optional<QString> {
                                               ++lines;
                                               return QStringLiteral("No space left on device");
                                           },
                                           [&](const QString& line) { errors.append(line); }});
        EXPECT_EQ(status, SomeTrackFailed);
        // With two tracks given, a count of one shows that the run did not go on to the second
        // after the failure.
        EXPECT_EQ(lines, 1);
        EXPECT_EQ(
            errors,
            QStringList({QStringLiteral("plumbright: write error: No space left on device")}));
    }
    // The first track was saved and said; the second, which could not be
    // told, was not touched.
    EXPECT_NE(fixture::ReadFile(given[1]), before[0]);
    // A track is not saved once its result can no longer be reported, so the lines printed and the
    // files changed stay in step.
    EXPECT_SAME_BYTES(fixture::ReadFile(given[2]), before[1]);
}

// File names on Unix are bytes, and two different ones can decode to the same QString. Opening by
// the decoded text would then write to the wrong file, so the command has to refuse such a name,
// and refuse two arguments that it cannot tell apart as text.
TEST(ConsoleNamesTest, ANameQtCannotHoldIsReportedAndNoSimilarNameIsWritten)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows hands over UTF-16, which Qt reads exactly";
#else
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    // Qt reads both of these as the name of the second file.
    const QByteArray latin = root + "caf\xE9.rcd";
    // EF BF BD is the UTF-8 form of U+FFFD, the character Qt puts in place of the lone byte E9.
    // This name decodes to the same text as the other but also encodes back to its own bytes.
    const QByteArray replaced = root + "caf\xEF\xBF\xBD.rcd";
    const QByteArray track = Track(1000, 13, {0x111111, 0x222222, 0x333333});
    for (const QByteArray& name : {latin, replaced}) {
        // The C functions take the name's bytes as they stand, whereas QFile would go through a
        // QString and reach the second file both times.
        std::FILE* out = std::fopen(name.constData(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(track.constData(), 1, static_cast<std::size_t>(track.size()), out);
        std::fclose(out);
    }
    const auto bytesOf = [](const QByteArray& name) {
        // Reads up to 4096 bytes, more than the track made here needs. A file that cannot be
        // opened gives an empty array, which then fails the comparison with the track.
        QByteArray bytes(4096, '\0');
        std::FILE* in = std::fopen(name.constData(), "rb");
        const auto n =
            in ? std::fread(bytes.data(), 1, static_cast<std::size_t>(bytes.size()), in) : 0;
        if (in)
            std::fclose(in);
        return bytes.left(static_cast<qsizetype>(n));
    };
    const platform::TArgument rail(QByteArray("--rail=#ABCDEF"));

    // The file with the similar name exists, so opening the decoded text would succeed and
    // recolour it. The run must fail instead and print no line of success.
    Printed printed = RunInProcess({rail, platform::TArgument(latin)});
    EXPECT_EQ(printed.Status, SomeTrackFailed);
    EXPECT_EQ(printed.Lines, QStringList());
    // The message can show just the decoded name, with the replacement character where the byte
    // was.
    EXPECT_EQ(printed.Errors,
              QStringList({QStringLiteral("Cannot open file ") + QFile::decodeName(latin) + u'.'}));

    // Told apart by their bytes alone, neither is taken for the other.
    const QByteArray option = "--colours-from=" + replaced;
    // One name is inside an option and the other is a track, so the clash has to be looked for
    // across both kinds of argument.
    printed = RunInProcess({platform::TArgument(option), platform::TArgument(latin)});
    EXPECT_EQ(printed.Status, UsageError);
    ASSERT_FALSE(printed.Errors.isEmpty());
    EXPECT_TRUE(
        printed.Errors.first().startsWith(QStringLiteral("plumbright: two arguments read as")))
        << printed.Errors.first().toStdString();
    // Two tracks clash in the same way, and the run ends as a usage error even though the first of
    // them could be written if given alone.
    printed = RunInProcess({rail, platform::TArgument(replaced), platform::TArgument(latin)});
    EXPECT_EQ(printed.Status, UsageError);

    // Checked after the three refused runs together: none of them may have changed either file,
    // including the one with the readable name.
    EXPECT_SAME_BYTES(bytesOf(latin), track);
    EXPECT_SAME_BYTES(bytesOf(replaced), track);

    // Alone, the name Qt can hold is the file written.
    printed = RunInProcess({rail, platform::TArgument(replaced)});
    EXPECT_EQ(printed.Status, AllTracksDone);
    EXPECT_SAME_BYTES(bytesOf(latin), track);
    EXPECT_NE(bytesOf(replaced), track);
    // Qt's temporary folder cannot remove a name it cannot read.
    ::unlink(latin.constData());
    ::unlink(replaced.constData());
#endif
}

} // namespace
} // namespace console
