/*
 * Checks loading a track into a document, saving it back, and noticing that another program
 * changed the file in between. The tests share one pattern: a document is loaded, something is
 * done to the folder on disk, and then the returned question or error, the document's image and
 * the folder's contents are compared. Colours set on a document reach its image through
 * WriteColorBlock, so tests that save the stream directly call it first, while TrackSave is handed
 * it as a callback. TrackSave is driven in rounds: SaveOrAsk either writes or returns a question,
 * and Agree or Refuse answers that question. LoadedDocument leaves first.rcd in the test folder,
 * which is why that name turns up in the folder listings and as the file opened.
 */
#include "TrackFileFixture.h"
#include "TrackSave.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <functional>
#include <optional>

namespace fixture {
namespace {

// Named after this file, as each file that shares the fixture names its own.
using TrackFileTest = TrackFileFixture;

TEST_F(TrackFileTest, LoadReplacesImageAndPathAndStartsAtZero)
{
    const QByteArray image = TrackImage(5000, 11, FileBlock);
    const QString path = PathOf(QStringLiteral("loop.rcd"));
    WriteFile(path, image);
    // The document already holds another image, made with a different size and seed, so that any
    // part of it surviving the load would show in the comparison.
    TrackDocument document = LoadedDocument(TrackImage(300, 12, FileBlock));
    // Asks for a position before the start, so that the check for zero below does not rest on
    // where the first load happened to leave it.
    document.TrackStream.SetPosition(-5);

    LoadTrack(document, path);
    EXPECT_SAME_BYTES(Image(document), image);
    EXPECT_EQ(document.CurrentFile, path);
    EXPECT_EQ(document.TrackStream.Position(), 0);
}

TEST_F(TrackFileTest, FailedLoadLeavesTheDocumentAlone)
{
    const QString missing = PathOf(QStringLiteral("missing.rcd"));
    // A folder exists under its name but cannot be read as a file, so it fails at a different
    // point from a path where nothing exists.
    const QString directory = PathOf(QStringLiteral("folder.rcd"));
    ASSERT_TRUE(QDir().mkdir(directory));
    const struct
    {
        QString Path;
    } cases[] = {{missing}, {directory}};
    const QByteArray image = TrackImage(300, 13, FileBlock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        // Each case gets a document of its own, so that damage done by one failed load cannot show
        // up as a failure of the next.
        TrackDocument document = LoadedDocument(image);
        EXPECT_EQ(MessageOf<platform::FileOpenError>([&] { LoadTrack(document, c.Path); }),
                  QStringLiteral("Cannot open file ") + c.Path);
        ExpectUnchanged(document, image);
    }
}

TEST_F(TrackFileTest, LoadThatCannotBeHeldInMemoryLeavesTheDocumentAlone)
{
    // A sparse file far larger than any machine's memory. Where the kernel
    // grants every allocation, reading it would fill memory instead of failing.
    if (ReadFile(QStringLiteral("/proc/sys/vm/overcommit_memory")).trimmed() == "1")
        GTEST_SKIP() << "memory overcommit is unlimited";
    const QString huge = PathOf(QStringLiteral("huge.rcd"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Shifting a plain int by 42 would overflow, hence the qint64. The result is 2^42 bytes, or 4
    // TiB, and since nothing is written the file takes up hardly any disk space where sparse files
    // are supported.
    if (!file.resize(qint64{1} << 42))
        GTEST_SKIP() << "file system refuses a sparse 4 TiB file";
    // The load must meet a file that nobody holds open. On Windows loads share nothing, so this
    // handle would end the load with an open error before it asked for any memory.
    file.close();

    const QByteArray image = TrackImage(300, 14, FileBlock);
    TrackDocument document = LoadedDocument(image);
    EXPECT_EQ(MessageOf<platform::OutOfMemoryError>([&] { LoadTrack(document, huge); }),
              QStringLiteral("Out of memory while expanding memory stream"));
    ExpectUnchanged(document, image);
}

TEST_F(TrackFileTest, SaveStoresTheWholeImage)
{
    const QByteArray image = TrackImage(70000, 15, FileBlock);
    TrackDocument document = LoadedDocument(image);
    // Setting the colour changes the field; WriteColorBlock puts it into the image. Without that
    // call the save would store the old colours, as SaveToFile writes the stream as it stands.
    document.SupportColor = 0x808080;
    WriteColorBlock(document);
    const QString target = PathOf(QStringLiteral("copy.rcd"));
    document.TrackStream.SaveToFile(target);

    const QByteArray saved = ReadFile(target);
    EXPECT_SAME_BYTES(saved, Image(document));
    // The colour block is the last 36 bytes of the image. Everything before it has to be what was
    // loaded, so a save that shifts or cuts the data fails here even if file and document agree.
    EXPECT_SAME_BYTES(saved.left(saved.size() - 36), image.left(image.size() - 36));
    // The listing also catches a temporary file left beside the target.
    EXPECT_EQ(Entries(dir.path()), QStringList({"copy.rcd", "first.rcd"}));
}

TEST_F(TrackFileTest, SaveThatCannotCreateTheTargetChangesNothing)
{
    const QString plainFile = PathOf(QStringLiteral("plain"));
    WriteFile(plainFile, "I am a file");
    const QString directory = PathOf(QStringLiteral("folder.rcd"));
    ASSERT_TRUE(QDir().mkdir(directory));
    // Something inside the folder shows whether a failed save emptied it or put a file in its
    // place.
    WriteFile(directory + QStringLiteral("/inside"), "x");

    const QByteArray image = TrackImage(500, 18, FileBlock);
    TrackDocument document = LoadedDocument(image);
    // Three reasons why a target cannot be created: its parent is a plain file, the target itself
    // is a folder, and its parent folders do not exist. The last must not be solved by creating
    // them, which the final listing checks.
    for (const QString& target : {plainFile + QStringLiteral("/track.rcd"), directory,
                                  PathOf(QStringLiteral("no/such/folder/track.rcd"))}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(
            MessageOf<platform::FileCreateError>([&] { document.TrackStream.SaveToFile(target); }),
            QStringLiteral("Cannot create file ") + target);
        ExpectUnchanged(document, image);
    }
    EXPECT_SAME_BYTES(ReadFile(plainFile), "I am a file");
    EXPECT_EQ(Entries(directory), QStringList({"inside"}));
    EXPECT_EQ(Entries(dir.path()), QStringList({"first.rcd", "folder.rcd", "plain"}));
}

// Another program's changes after a load or a save are noticed before a save
// to that same file would overwrite them; nothing else is taken for a change.
TEST_F(TrackFileTest, ChangesOnDiskSinceLoadOrSaveAreNoticed)
{
    const QByteArray image = TrackImage(3000, 21, FileBlock);
    const QString opened = PathOf(QStringLiteral("first.rcd"));
    const QString other = PathOf(QStringLiteral("other.rcd"));
    // Qt sets file times through an open file only. The ASSERT macros return from the lambda and
    // not from the test, which is also why the lambda has to return void.
    const auto setModified = [](const QString& path, const QDateTime& when) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    const struct
    {
        const char* What;
        // Runs after the document was loaded, in the role of the other program.
        std::function<void()> Change;
        QString SaveTo;
        // What ChangedOnDisk must answer for SaveTo once Change has run. A removed file counts as
        // unchanged, as it holds nothing a save could overwrite, and so does a target other than
        // the file opened.
        bool Changed;
    } cases[] = {
        {"untouched", [] {}, opened, false},
        {"other spelling, untouched", [] {}, PathOf(QStringLiteral("./x/../first.rcd")), false},
        {"other spelling, rewritten", [&] { WriteFile(opened, image + "more"); },
         PathOf(QStringLiteral("./x/../first.rcd")), true},
        {"rewritten longer", [&] { WriteFile(opened, image + "more"); }, opened, true},
        {"rewritten with the same bytes, newer",
         [&] {
             WriteFile(opened, image);
             // Five seconds ahead is a different time even where file times are coarse. With equal
             // bytes a differing time alone must not count as a change, so the contents have to
             // decide.
             setModified(opened, QDateTime::currentDateTime().addSecs(5));
         },
         opened, false},
        {"rewritten, same size, newer",
         [&] {
             // The size stays the same, so it cannot give the change away.
             WriteFile(opened, RandomBytes(image.size(), 22));
             setModified(opened, QDateTime::currentDateTime().addSecs(5));
         },
         opened, true},
        {"replaced by another file of the same size and time",
         [&] {
             const std::filesystem::path fresh = PathOf(QStringLiteral("fresh")).toStdWString();
             const std::filesystem::path target = opened.toStdWString();
             WriteFile(QString::fromStdWString(fresh.wstring()), RandomBytes(image.size(), 23));
             // The time has to be copied before the rename, which takes the old file away. Size
             // and time then both match the old file, and the replacement has to be noticed by
             // something else.
             std::filesystem::last_write_time(fresh, std::filesystem::last_write_time(target));
             // std::filesystem::rename replaces an existing target, whereas QFile::rename refuses
             // to.
             std::filesystem::rename(fresh, target);
         },
         opened, true},
        {"replaced by a copy of the same bytes",
         [&] {
             // The file is a new one but its bytes are those loaded, so a save over it would lose
             // nothing.
             WriteFile(PathOf(QStringLiteral("fresh")), image);
             std::filesystem::rename(PathOf(QStringLiteral("fresh")).toStdWString(),
                                     opened.toStdWString());
         },
         opened, false},
        {"removed", [&] { QFile::remove(opened); }, opened, false},
        {"saving elsewhere", [&] { WriteFile(opened, image + "more"); }, other, false},
    };
    // The spelling ./x/../first.rcd passes through x, and POSIX systems resolve it only if that
    // folder exists.
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("x"))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(other);
        // The other target exists with foreign contents, so that the answer "unchanged" for it
        // does not come from there being no file.
        WriteFile(other, "another file");
        TrackDocument document = LoadedDocument(image);
        // The starting point: right after a load nothing counts as changed, so a later yes is due
        // to Change.
        EXPECT_FALSE(ChangedOnDisk(document, opened));
        c.Change();
        EXPECT_EQ(ChangedOnDisk(document, c.SaveTo), c.Changed);

        // After a save the file as written is the one to compare with.
        SaveTrack(document, opened, platform::StampOf(opened));
        // The save above was given the stamp of the version now on disk, which stands for the
        // user's consent to replace it. Without it the cases that changed the file would be
        // refused.
        EXPECT_FALSE(ChangedOnDisk(document, opened));
        WriteFile(opened, image + "again");
        EXPECT_TRUE(ChangedOnDisk(document, opened));
    }
}

// The stamp kept after a save is the saved file's own, so that the next save
// finds the file unchanged without reading it: for a new file, over the file
// opened, and over it again as a user saving every few colours does.
TEST_F(TrackFileTest, AfterASaveTheKeptStampIsTheFiles)
{
    TrackDocument document = LoadedDocument(TrackImage(3000, 28, FileBlock));
    const QString opened = PathOf(QStringLiteral("first.rcd"));
    const QString copy = PathOf(QStringLiteral("copy.rcd"));
    const struct
    {
        const char* What;
        QString Path;
    } saves[] = {{"a new file", copy}, {"the file opened", opened}, {"again", opened}};
    // Counted up at each save, from 0x102030 to 0x102032, so that each one has a new colour to
    // write and none repeats the bytes of the one before.
    TColor colour = 0x102030;
    for (const auto& save : saves) {
        SCOPED_TRACE(save.What);
        document.SupportColor = colour++;
        WriteColorBlock(document);
        SaveTrack(document, save.Path);
        EXPECT_EQ(document.CurrentFileStamp, platform::StampOf(save.Path));
    }
}

// The save as the command line makes it, saying no to every question: each
// question is the one expected, and nothing is written. Where there is more
// than one, where the name leads comes first; asked before writing, the
// colours are not in the image yet.
TEST_F(TrackFileTest, ASaveThatRefusesEveryQuestionWritesNothing)
{
    const QByteArray image = TrackImage(3000, 24, FileBlock);
    const QString opened = PathOf(QStringLiteral("first.rcd"));
    const QString other = PathOf(QStringLiteral("other.rcd"));
    const QByteArray theirs = TrackImage(3100, 25, FileBlock);
    // Moves the real file to other.rcd and puts a relative link to it at the old name. It is
    // marked maybe_unused, like the text below, because the cases that need it are left out on
    // Windows.
    [[maybe_unused]] const auto makeLink = [&] {
        QFile::rename(opened, other);
        QFile::link(QStringLiteral("other.rcd"), opened);
    };
    // The message names the resolved place, so the folder is made canonical here too: the
    // temporary folder may itself be reached through a link.
    [[maybe_unused]] const QString leadsElsewhere = opened + QStringLiteral(" now leads to ") +
                                                    QFileInfo(dir.path()).canonicalFilePath() +
                                                    QStringLiteral("/other.rcd");
    const struct
    {
        const char* What;
        std::function<void()> Change;
        QString SaveTo;
        // No value means that the save must go through without a question.
        std::optional<SaveQuestion::Kind> Asked;
        QString Refusal;
        // Whether the question comes before the colours are put into the image. It is false for
        // the plain link, which is found during the write, when WriteColorBlock has already run.
        bool BeforeWriting;
    } cases[] = {
        {"untouched", [] {}, opened, std::nullopt, {}, false},
        {"changed by another program", [&] { WriteFile(opened, theirs); }, opened,
         SaveQuestion::Changed, opened + QStringLiteral(" has changed since it was opened"), true},
        {"another file of that name", [&] { WriteFile(other, theirs); }, other,
         SaveQuestion::Exists, QStringLiteral("Cannot create file ") + other, true},
#ifndef _WIN32
        // Found by the write itself.
        {"now a link", makeLink, opened, SaveQuestion::LeadsElsewhere, leadsElsewhere, false},
        {"now a link to another version",
         [&] {
             // Place and contents now both differ from what was opened. The question of where the
             // name leads must still come first.
             makeLink();
             WriteFile(other, theirs);
         },
         opened, SaveQuestion::LeadsElsewhere, leadsElsewhere, true},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // An earlier case may have left a link here. It has to go before LoadedDocument puts
        // first.rcd back, or the bytes would land in the file behind the link.
        QFile::remove(opened);
        QFile::remove(other);
        TrackDocument document = LoadedDocument(image);
        c.Change();
        const QByteArray before = ReadFile(c.SaveTo);
        document.SpineColor = 0x123456;
        // The third argument is the file that may be replaced without asking whether it should be.
        // It is first.rcd in each case, so saving to an existing other.rcd brings up the Exists
        // question.
        TrackSave save(document, c.SaveTo, opened, WriteColorBlock);
        const auto question = save.SaveOrAsk();
        ASSERT_EQ(question ? std::optional(question->What) : std::nullopt, c.Asked);
        if (!question) {
            EXPECT_SAME_BYTES(ReadFile(c.SaveTo), Image(document));
            EXPECT_EQ(document.SpineColor, 0x123456);
            continue;
        }
        // Refuse answers by throwing, so the caller gets the reason as an ordinary error message.
        EXPECT_EQ(MessageOf<platform::Error>([&] { question->Refuse(); }), c.Refusal);
        EXPECT_SAME_BYTES(ReadFile(c.SaveTo), before);
        // Equality means that the new spine colour has not reached the image. For the plain link
        // the two must differ, so the check works in both directions.
        EXPECT_EQ(Image(document) == image, c.BeforeWriting);
    }
}

#ifndef _WIN32
// The folder was replaced by another at the same path, holding the same
// bytes: a caller that refuses says so, not that the name leads to itself.
TEST_F(TrackFileTest, AnotherFolderAtTheSamePathIsRefusedAsSuch)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d")));
    const QString track = PathOf(QStringLiteral("d/t.rcd"));
    const QByteArray image = TrackImage(3000, 32, FileBlock);
    WriteFile(track, image);
    TrackDocument document;
    LoadTrack(document, track);
    // The old folder is moved away and not deleted, so it keeps its identity and the system cannot
    // hand the same one to the new folder.
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("d"), QStringLiteral("d.away")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d")));
    // With the same bytes at the same path, contents give no reason to ask; the folder alone does.
    WriteFile(track, image);
    TrackSave save(document, track, track, WriteColorBlock);
    const auto question = save.SaveOrAsk();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->What, SaveQuestion::OtherFolder);
    EXPECT_EQ(MessageOf<platform::PlaceChangedError>([&] { question->Refuse(); }),
              track + QStringLiteral(" is now in another folder at the same path"));
    EXPECT_SAME_BYTES(ReadFile(track), image);
}

// The name became a link to a version another program wrote, and no dialog
// asked about replacing it: first where it leads is asked, then, once agreed,
// the others in turn, and that version gets the new colours.
TEST_F(TrackFileTest, TheQuestionsAfterTheOneOfPlaceFollowIt)
{
    TrackDocument document = LoadedDocument(TrackImage(3000, 30, FileBlock));
    const QString opened = PathOf(QStringLiteral("first.rcd"));
    const QString other = PathOf(QStringLiteral("other.rcd"));
    ASSERT_TRUE(QFile::rename(opened, other));
    ASSERT_TRUE(QFile::link(QStringLiteral("other.rcd"), opened));
    const QByteArray theirs = TrackImage(3300, 31, FileBlock);
    WriteFile(other, theirs);
    document.SpineColor = 0x123456;
    // The empty third argument says that no file was agreed on beforehand, which is what makes the
    // Exists question come up here.
    TrackSave save(document, opened, {}, WriteColorBlock);
    const SaveQuestion::Kind kinds[] = {SaveQuestion::LeadsElsewhere, SaveQuestion::Exists,
                                        SaveQuestion::Changed};
    for (const SaveQuestion::Kind kind : kinds) {
        const auto question = save.SaveOrAsk();
        ASSERT_TRUE(question);
        ASSERT_EQ(question->What, kind);
        // Each answer is remembered by the save, so the next SaveOrAsk moves on to the following
        // question instead of repeating this one.
        save.Agree(*question, ChangedAnswer::Merge);
    }
    // No question is left, so this call is the one that writes.
    EXPECT_FALSE(save.SaveOrAsk());
    // The write went to the file behind the link and left the link itself in place.
    EXPECT_TRUE(QFileInfo(opened).isSymLink());
    EXPECT_SAME_BYTES(ReadFile(other), theirs.left(theirs.size() - ColorBlockSize) +
                                           Image(document).right(ColorBlockSize));
}
#endif

// Yes to a version another program wrote: merged, the new colour block goes
// into that version and the rest of it stays; replaced, the image goes in.
TEST_F(TrackFileTest, AChangedFileGetsTheNewColoursOrTheImage)
{
    const QByteArray image = TrackImage(3000, 26, FileBlock);
    const QString opened = PathOf(QStringLiteral("first.rcd"));
    for (const ChangedAnswer how : {ChangedAnswer::Merge, ChangedAnswer::Replace}) {
        SCOPED_TRACE(how == ChangedAnswer::Merge ? "merged" : "replaced");
        TrackDocument document = LoadedDocument(image);
        // Their version differs in size from the loaded image, 5000 against 3000, so a merge and a
        // replacement cannot be mistaken for each other.
        const QByteArray theirs = TrackImage(5000, 27, FileBlock);
        WriteFile(opened, theirs);
        document.RailColor = 0x010203;
        TrackSave save(document, opened, opened, WriteColorBlock);
        const auto question = save.SaveOrAsk();
        ASSERT_TRUE(question);
        ASSERT_EQ(question->What, SaveQuestion::Changed);
        EXPECT_TRUE(question->CanMerge);
        save.Agree(*question, how);
        EXPECT_FALSE(save.SaveOrAsk());
        const QByteArray block = Image(document).right(ColorBlockSize);
        EXPECT_SAME_BYTES(ReadFile(opened),
                          how == ChangedAnswer::Merge
                              ? theirs.left(theirs.size() - ColorBlockSize) + block
                              : Image(document));
        // This holds for a merge as well: the document takes over the other program's version
        // along with its own colour block, so that a later save starts from what is on disk.
        EXPECT_SAME_BYTES(Image(document), ReadFile(opened));
        EXPECT_FALSE(ChangedOnDisk(document, opened));
    }
}

} // namespace
} // namespace fixture
