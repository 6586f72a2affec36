// The Windows ways of making loads and saves fail: another program holding
// the file open, for good or for a moment, the read-only attribute, pipes and
// devices, links and a full drive; and paths beyond the old length limit.
#include "DiskWrites.h"
#include "ExtendedLengthPath.h"
#include "FileAccess.h"
#include "TrackFileFixture.h"
#include "windows/Calls.h"
#include "windows/Links.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

namespace fixture {
namespace {

class TrackFileWindowsTest : public TrackFileFixture
{};

// Another program's handle on a file, closed when the test ends.
class OtherProgramsHandle
{
public:
    // OPEN_EXISTING makes sure that the handle never creates the file it is meant to hold. A
    // failed open leaves INVALID_HANDLE_VALUE, which is not null, and the destructor tests for
    // that value.
    OtherProgramsHandle(const QString& path, DWORD access, DWORD share)
        : handle_(CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr))
    {}
    ~OtherProgramsHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    // A copy would close the same handle a second time.
    OtherProgramsHandle(const OtherProgramsHandle&) = delete;
    OtherProgramsHandle& operator=(const OtherProgramsHandle&) = delete;

    // Tests have to assert this first. If the open had failed, nobody would hold the file and the
    // load or save under test would meet no obstacle.
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// For a path that cannot be queried the system returns INVALID_FILE_ATTRIBUTES, in which every bit
// is set, so a single bit tells something only for a file known to exist.
DWORD Attributes(const QString& path)
{
    return GetFileAttributesW(Wide(path).c_str());
}

DWORD LinkCount(const QString& path)
{
    // Asks for attributes only and shares everything, so that counting links neither disturbs
    // other handles nor needs the right to read the contents.
    const HANDLE file = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    // Zero means that the file could not be opened or queried. An existing file has at least one
    // link, so zero cannot pass for a real count.
    return known ? info.nNumberOfLinks : 0;
}

// One file under two names in two folders, a/h1.rcd and b/h2.rcd, holding
// `bytes`.
class HardLinkedTrack
{
public:
    HardLinkedTrack(const QDir& dir, const QByteArray& bytes)
        : first(dir.filePath(QStringLiteral("a/h1.rcd"))),
          second(dir.filePath(QStringLiteral("b/h2.rcd")))
    {
        // Both names may be left from an earlier round in the same folder. CreateHardLinkW fails
        // if the new name exists, so they are removed before the pair is made again.
        QFile::remove(first);
        QFile::remove(second);
        dir.mkpath(QStringLiteral("a"));
        dir.mkpath(QStringLiteral("b"));
        WriteFile(first, bytes);
        // A constructor cannot use the ASSERT macros, as they return a value-less statement from
        // the function, so the outcome is kept for the test to assert.
        linked = CreateHardLinkW(Wide(second).c_str(), Wide(first).c_str(), nullptr) != 0;
    }

    // Both names show `bytes`, the file still has both, and nothing else is
    // in their folders.
    void ExpectHolds(const QByteArray& bytes) const
    {
        EXPECT_SAME_BYTES(ReadFile(first), bytes);
        EXPECT_SAME_BYTES(ReadFile(second), bytes);
        // Equal contents would also be found in two separate files. A count of two shows that the
        // save did not put a new file under one of the names.
        EXPECT_EQ(LinkCount(first), 2u);
        // The names lie in different folders, so a temporary file left beside either of them shows
        // up in its listing.
        EXPECT_EQ(Entries(QFileInfo(first).path()), QStringList({QStringLiteral("h1.rcd")}));
        EXPECT_EQ(Entries(QFileInfo(second).path()), QStringList({QStringLiteral("h2.rcd")}));
    }

    const QString first;
    const QString second;
    // Stays false where the file system offers no hard links; the other members are then of no use
    // to a test.
    bool linked = false;
};

// What a save over a hard-linked file may write: only the colour block
// differs, or more, with the file growing or shrinking.
struct NewImage
{
    const char* what;
    QByteArray image;
};

// Builds the new images from the old one. The first keeps everything up to the last 36 bytes and
// swaps the colour block; the others also change the size. For an old image of 20000 bytes the
// sizes asked for are 40000 and 6666.
std::vector<NewImage> NewImagesFor(const QByteArray& old)
{
    const std::array<TTrackColor, 3> other = {TTrackColor{0.5f, 0.25f, 0.0f},
                                              TTrackColor{0.0f, 0.5f, 0.25f},
                                              TTrackColor{0.25f, 0.0f, 0.5f}};
    return {
        {"new colours", old.first(old.size() - 36) + ColorBlock(other)},
        {"a longer image", TrackImage(old.size() * 2, 61, other)},
        {"a shorter image", TrackImage(old.size() / 3, 62, other)},
    };
}

// Whatever another program that holds the file shares, loads and saves
// share nothing, so each of these makes them fail.
const struct
{
    const char* what;
    DWORD access;
    // Windows checks sharing both ways: a second open fails if the holder does not share the
    // access it asks for, or if it does not itself share the access the holder has. The last entry
    // shares everything and still blocks a save, because the save does not share the holder's read
    // access.
    DWORD share;
} Holders[] = {
    {"reading, sharing nothing", GENERIC_READ, 0},
    {"reading, sharing reads", GENERIC_READ, FILE_SHARE_READ},
    {"writing, sharing reads", GENERIC_WRITE, FILE_SHARE_READ},
    {"reading, sharing everything", GENERIC_READ,
     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
};

TEST_F(TrackFileWindowsTest, SaveOverAFileAnotherProgramHoldsOpenChangesNothing)
{
    const QString target = PathOf(QStringLiteral("held.rcd"));
    const QByteArray old = RandomBytes(3000, 41);
    WriteFile(target, old);
    TrackDocument document = LoadedDocument(TrackImage(500, 42, FileBlock));
    // Taken before the first attempt, so that a temporary file left by any of the failed saves
    // makes the lists differ.
    const QStringList entries = Entries(dir.path());
    for (const auto& holder : Holders) {
        SCOPED_TRACE(holder.what);
        {
            // The inner block closes the handle before the contents are read back below. The first
            // holder shares nothing, and the test's own read would fail while it is open.
            const OtherProgramsHandle other(target, holder.access, holder.share);
            ASSERT_TRUE(other.IsOpen());
            EXPECT_EQ(MessageOf<platform::FileCreateError>(
                          [&] { document.TrackStream.SaveToFile(target); }),
                      QStringLiteral("Cannot create file ") + target);
            // Checked while the file is still held, so the failed save has to have tidied up by
            // itself by then.
            EXPECT_EQ(Entries(dir.path()), entries);
        }
        EXPECT_SAME_BYTES(ReadFile(target), old);
    }
}

TEST_F(TrackFileWindowsTest, LoadOfAFileAnotherProgramHoldsOpenLeavesTheDocumentAlone)
{
    // A file apart from the one the document was loaded from, so that ExpectUnchanged would notice
    // if the document had moved on to it.
    const QString busy = PathOf(QStringLiteral("busy.rcd"));
    WriteFile(busy, TrackImage(400, 43, FileBlock));
    const QByteArray image = TrackImage(300, 44, FileBlock);
    TrackDocument document = LoadedDocument(image);
    for (const auto& holder : Holders) {
        SCOPED_TRACE(holder.what);
        // Destroyed at the end of each round. A holder that shares nothing would otherwise keep
        // the next one from opening the file.
        const OtherProgramsHandle other(busy, holder.access, holder.share);
        ASSERT_TRUE(other.IsOpen());
        EXPECT_EQ(MessageOf<platform::FileOpenError>([&] { LoadTrack(document, busy); }),
                  QStringLiteral("Cannot open file ") + busy);
        ExpectUnchanged(document, image);
    }
}

// The scanner program (tests/windows/Scanner.cpp), run on one folder while
// the test lasts.
class Scanner
{
public:
    explicit Scanner(const QString& folder)
    {
        // The process number in the event names keeps test programs that run at the same time from
        // setting each other's events.
        const std::wstring tag =
            L"Local\\plumbright-scanner-" + std::to_wstring(GetCurrentProcessId());
        const std::wstring readyName = tag + L"-ready";
        const std::wstring stopName = tag + L"-stop";
        // Both events are manual-reset and start unset. Once set they stay set, so it does not
        // matter whether the other side begins to wait before or after the signal.
        ready_ = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
        stop_ = CreateEventW(nullptr, TRUE, FALSE, stopName.c_str());
        // The program and the folder are quoted because their paths may contain spaces. The string
        // is not const, since CreateProcessW may write into the command line it is given.
        std::wstring command = L'"' + Native(QStringLiteral(PLUMBRIGHT_SCANNER)) + L"\" \"" +
                               Native(folder) + L"\" " + readyName + L' ' + stopName;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        if (ready_ != nullptr && stop_ != nullptr &&
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process_)) {
            // The thread handle is not needed. The process handle is kept, because Stop waits on
            // it and reads the exit code from it.
            CloseHandle(process_.hThread);
            started_ = true;
        }
    }
    ~Scanner()
    {
        // Ends the scanner also when a failed ASSERT leaves the test early. It has to come before
        // the events are closed, because Stop sets one of them.
        Stop();
        for (const HANDLE handle : {ready_, stop_})
            if (handle != nullptr)
                CloseHandle(handle);
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Whether it has held the folder's files once, so that it is at work.
    bool Holding() const { return started_ && WaitForSingleObject(ready_, 30000) == WAIT_OBJECT_0; }

    // The number of rounds in which it held a file.
    int Stop()
    {
        // Makes a second call harmless: after a test has called Stop itself, the destructor calls
        // it again, when the process handle is already closed.
        if (!started_)
            return 0;
        started_ = false;
        SetEvent(stop_);
        // The scanner hands back its count as its exit code. If it does not end within 30 seconds
        // it is terminated and the count stays zero, so a test that expects more than zero fails
        // instead of hanging.
        DWORD rounds = 0;
        if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_.hProcess, &rounds))
            TerminateProcess(process_.hProcess, 0);
        CloseHandle(process_.hProcess);
        return static_cast<int>(rounds);
    }

private:
    static std::wstring Native(const QString& path)
    {
        // The path goes to another program on a command line, so it is given the backslashes that
        // Windows programs expect.
        return QDir::toNativeSeparators(path).toStdWString();
    }

    HANDLE ready_ = nullptr;
    HANDLE stop_ = nullptr;
    // Its handles are valid only while started_ is true.
    PROCESS_INFORMATION process_ = {};
    bool started_ = false;
};

TEST_F(TrackFileWindowsTest, OpenAndSaveWaitForAScannerThatHoldsTheFileForMoments)
{
    // A file with one name is replaced by a new one, while a hard-linked file is written in place
    // to keep its links. Both ways have to cope with the scanner.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked, written in place" : "replaced");
        const QString folder = PathOf(linked ? QStringLiteral("linked") : QStringLiteral("single"));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString track = folder + QStringLiteral("/scanned.rcd");
        // Written before the scanner starts, as the fixture's plain write is not what the test is
        // about and could meet a held file.
        WriteFile(track, TrackImage(2000, 50, FileBlock));
        QStringList names({QStringLiteral("scanned.rcd")});
        if (linked) {
            const QString other = folder + QStringLiteral("/other.rcd");
            ASSERT_TRUE(CreateHardLinkW(Wide(other).c_str(), Wide(track).c_str(), nullptr));
            // Put in front because the list is compared in order and other.rcd sorts before
            // scanned.rcd.
            names.prepend(QStringLiteral("other.rcd"));
        }
        Scanner scanner(folder);
        // Without this wait the loads and saves could all be over before the scanner has touched
        // the file.
        ASSERT_TRUE(scanner.Holding());

        // The rail colour in the image as written above. From then on it is the colour of the last
        // save, so each load proves that the save before it reached the disk.
        TColor saved = 0x0000FF;
        QByteArray image;
        for (const TColor rail : {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0}) {
            SCOPED_TRACE(rail);
            TrackDocument document;
            // MessageOf returns "no error" when nothing is thrown. Comparing with that text,
            // instead of just calling the function, puts the real message into the test output
            // when a load fails.
            ASSERT_EQ(MessageOf<platform::FileOpenError>([&] { LoadTrack(document, track); }),
                      QStringLiteral("no error"));
            ReadColorBlock(document);
            EXPECT_EQ(document.RailColor, saved);
            document.RailColor = rail;
            WriteColorBlock(document);
            ASSERT_EQ(MessageOf<platform::FileCreateError>(
                          [&] { document.TrackStream.SaveToFile(track); }),
                      QStringLiteral("no error"));
            saved = rail;
            image = Image(document);
        }
        // Stopped before the file is read back, so that the scanner cannot hold it at that moment.
        // A count of zero would mean that it never got hold of a file, and the test would have
        // proved nothing.
        EXPECT_GT(scanner.Stop(), 0);
        EXPECT_SAME_BYTES(ReadFile(track), image);
        // Two links show that the linked file was written in place in all five saves; replacing it
        // once would have parted the names.
        EXPECT_EQ(LinkCount(track), linked ? 2u : 1u);
        EXPECT_EQ(Entries(folder), names);
    }
}

TEST_F(TrackFileWindowsTest, SaveOverAReadOnlyFileChangesNothing)
{
    const QString target = PathOf(QStringLiteral("locked.rcd"));
    const QByteArray old = RandomBytes(3000, 45);
    WriteFile(target, old);
    ASSERT_TRUE(SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_READONLY));
    TrackDocument document = LoadedDocument(TrackImage(500, 46, FileBlock));
    // Taken after the folder was set up, so it holds first.rcd and the locked file and nothing
    // that a save has left.
    const QStringList entries = Entries(dir.path());

    EXPECT_EQ(
        MessageOf<platform::FileCreateError>([&] { document.TrackStream.SaveToFile(target); }),
        QStringLiteral("Cannot create file ") + target);
    EXPECT_SAME_BYTES(ReadFile(target), old);
    // The save may not clear the attribute to get its way, nor leave it cleared after failing.
    EXPECT_NE(Attributes(target) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(Entries(dir.path()), entries);
    // Windows refuses to delete a read-only file, so the attribute has to go before the test
    // folder can be removed.
    SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(TrackFileWindowsTest, SaveOverExistingFileKeepsItsAttributes)
{
    const QString target = PathOf(QStringLiteral("hidden.rcd"));
    WriteFile(target, "old contents");
    // A newly created file is not hidden by itself, so the attribute survives only if the save
    // carries it over to the new contents.
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(Wide(target).c_str(), kept));

    TrackDocument document = LoadedDocument(TrackImage(500, 47, FileBlock));
    document.TrackStream.SaveToFile(target);
    EXPECT_SAME_BYTES(ReadFile(target), Image(document));
    // Read-only is part of the mask so that a save which adds it fails too. In numbers, the
    // attributes masked with 0x23 must give 0x22; other bits, which the file system may set on its
    // own, are left out.
    EXPECT_EQ(Attributes(target) & (kept | FILE_ATTRIBUTE_READONLY), kept);
}

// The access control list of a file, in the system's own text form; empty
// when it cannot be read.
std::wstring AccessList(const QString& path)
{
    // The system allocates the descriptor, and the list points into it. Hence only the descriptor
    // is freed.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL list = nullptr;
    if (GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    LPWSTR text = nullptr;
    std::wstring shown;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        shown = text;
    // If the conversion failed, the pointer is still null, which LocalFree accepts. The text was
    // copied into a string of its own before this.
    LocalFree(text);
    LocalFree(descriptor);
    return shown;
}

TEST_F(TrackFileWindowsTest, SaveOverExistingFileKeepsItsAccessList)
{
    const QString target = PathOf(QStringLiteral("private.rcd"));
    WriteFile(target, "old contents");
    // Its own list, inheriting nothing from the folder: everyone may read it,
    // and only the user's own account may change it.
    const std::wstring given = L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FR;;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(given.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    // Gives a pointer into the descriptor and not a copy, so the descriptor must live until the
    // list has been set on the file.
    GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
    // The PROTECTED flag is what keeps the folder's entries from being added to the list.
    const DWORD set =
        SetNamedSecurityInfoW(Wide(target).data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, list, nullptr);
    LocalFree(descriptor);
    // Asserted after the descriptor is freed, so that a failure does not leak it.
    ASSERT_EQ(set, DWORD{ERROR_SUCCESS});
    // The list is read back and compared with itself later, not with the text given above, because
    // the system may write the same list in another form.
    const std::wstring before = AccessList(target);
    // The text has to begin with the mark of a protected list. An empty text, returned when the
    // list cannot be read, is caught here as well, since find then returns npos.
    if (before.find(L"D:P") != 0)
        GTEST_SKIP() << "no access lists kept here (Wine reports success, then shows the list it "
                        "makes up from the host's mode)";

    TrackDocument document = LoadedDocument(TrackImage(500, 53, FileBlock));
    document.TrackStream.SaveToFile(target);
    EXPECT_SAME_BYTES(ReadFile(target), Image(document));
    EXPECT_EQ(AccessList(target), before);
}

TEST_F(TrackFileWindowsTest, PipesAndDevicesAreNeitherLoadedNorReplaced)
{
    // The process number keeps test programs running side by side from meeting on one pipe name.
    const QString pipe =
        QStringLiteral(R"(\\.\pipe\plumbright-test-%1)").arg(GetCurrentProcessId());
    // The pipe really exists and accepts a client, so a refusal is not due to an unknown name. The
    // server never writes to it, so a load that went ahead and read would find no data.
    const HANDLE server = CreateNamedPipeW(Wide(pipe).c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const QByteArray image = TrackImage(300, 48, FileBlock);
    // Windows takes NUL and CON for devices and not for files in the current folder, so opening
    // them can succeed. They have to be refused for what they are.
    for (const QString& path : {pipe, QStringLiteral("NUL"), QStringLiteral("CON")}) {
        SCOPED_TRACE(path.toStdString());
        TrackDocument document = LoadedDocument(image);
        EXPECT_EQ(MessageOf<platform::FileOpenError>([&] { LoadTrack(document, path); }),
                  QStringLiteral("Cannot open file ") + path);
        ExpectUnchanged(document, image);
        EXPECT_EQ(
            MessageOf<platform::FileCreateError>([&] { document.TrackStream.SaveToFile(path); }),
            QStringLiteral("Cannot create file ") + path);
    }
    CloseHandle(server);
    // No ordinary file or temporary was created in the test folder along the way.
    EXPECT_EQ(Entries(dir.path()), QStringList({"first.rcd"}));
}

TEST_F(TrackFileWindowsTest, SaveThroughSymlinkReplacesTheFileItPointsTo)
{
    const QString real = PathOf(QStringLiteral("real.rcd"));
    const QString link = PathOf(QStringLiteral("link.rcd"));
    WriteFile(real, "old contents");
    std::string why;
    // Windows lets a user make symbolic links only with a certain privilege or in developer mode,
    // so a link that cannot be planted skips the test and gives the reason.
    if (!PlantLink(link, real, false, why))
        GTEST_SKIP() << why;

    TrackDocument document = LoadedDocument(TrackImage(500, 49, FileBlock));
    document.TrackStream.SaveToFile(link);
    // Under Wine a link to a file may be shown as the file itself, so there the test relies on the
    // contents seen through both names.
    EXPECT_TRUE(std::filesystem::is_symlink(link.toStdWString()) || UnderWine());
    EXPECT_SAME_BYTES(ReadFile(real), Image(document));
    EXPECT_SAME_BYTES(ReadFile(link), Image(document));
    // The listing has to show the link and its target and no temporary file beside them.
    EXPECT_EQ(Entries(dir.path()),
              QStringList({QStringLiteral("first.rcd"), QStringLiteral("link.rcd"),
                           QStringLiteral("real.rcd")}));
}

TEST_F(TrackFileWindowsTest, SaveOnAFullDriveKeepsTheOldFile)
{
    // A drive small enough to fill, given by the test run (see CMakeLists.txt).
    const QString drive = qEnvironmentVariable("PLUMBRIGHT_SMALL_DRIVE");
    if (drive.isEmpty())
        GTEST_SKIP() << "no small drive given in PLUMBRIGHT_SMALL_DRIVE";
    ULARGE_INTEGER total = {};
    // The size limit of 1024 * 1024 bytes, 1 MiB, keeps the test from filling a real drive if the
    // small one was not mounted and the path leads elsewhere.
    if (!GetDiskFreeSpaceExW(Wide(drive).c_str(), nullptr, &total, nullptr) ||
        total.QuadPart > 1024 * 1024)
        GTEST_SKIP() << drive.toStdString() << " is no small drive (could it not be mounted?)";
    // The name ends in a part that Qt fills in uniquely, and the folder is deleted at the end of
    // the test, which frees the small drive for the next run.
    const QTemporaryDir folder(drive + QStringLiteral("/track-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    ExpectWriteErrorKeepsOldFile(folder.path(), folder.filePath(QStringLiteral("loop.rcd")));
}

TEST_F(TrackFileWindowsTest, RewriteWithItsModificationTimePutBackIsNoticed)
{
    const QByteArray image = TrackImage(2000, 66, FileBlock);
    TrackDocument document = LoadedDocument(image);
    const QString path = document.CurrentFile;
    // File times move in steps of a few milliseconds.
    Sleep(50);
    // One handle does the whole change, and it shares nothing, so no one else sees the file
    // between the write and the resetting of the time.
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written = {};
    // The same size but other bytes, so the size does not give the change away.
    const QByteArray other = RandomBytes(image.size(), 67);
    DWORD done = 0;
    // The time is read before the write and put back after it; in any other order the new time
    // would remain. The chain stops at the first call that fails. The leading colons pick the
    // system's WriteFile and not the fixture's function of that name.
    const bool rewritten = GetFileTime(file, nullptr, nullptr, &written) &&
                           ::WriteFile(file, other.constData(), other.size(), &done, nullptr) &&
                           SetFileTime(file, nullptr, nullptr, &written);
    // Closed before any assertion can leave the test. The handle shares nothing, so the checks
    // below could not open the file while it exists.
    CloseHandle(file);
    ASSERT_TRUE(rewritten);
    // Proves the premise: size and modification time are those of the load, so the change has to
    // be noticed by something else.
    ASSERT_EQ(platform::StampOf(path)->Modified, document.CurrentFileStamp->Modified);

    EXPECT_TRUE(ChangedOnDisk(document, path));
}

TEST_F(TrackFileWindowsTest, TrackDeeperThanTheOldPathLimitOpensAndSaves)
{
    QString folder = dir.path();
    // Each step adds 61 characters, a separator and a folder name of 60, until the path has at
    // least 300. That alone is beyond the old limit of 260, whatever the length of the temporary
    // folder's own path.
    while (folder.size() < 300)
        folder += QStringLiteral("/") + QString(60, u'f');
    ASSERT_TRUE(QDir().mkpath(folder));
    // With a name as long as a name may be, whose temporary still fits.
    const QString name = QString(251, u'n') + QStringLiteral(".rcd");
    // The name is 251 + 4 = 255 characters long, the most that NTFS allows for one name. A
    // temporary name made by appending to it would be too long.
    const QString track = folder + QStringLiteral("/") + name;
    WriteFile(track, TrackImage(700, 51, FileBlock));

    TrackDocument document;
    LoadTrack(document, track);
    ReadColorBlock(document);
    EXPECT_EQ(document.RailColor, 0x0000FF);
    document.RailColor = 0x123456;
    WriteColorBlock(document);
    SaveTrack(document, track);
    EXPECT_SAME_BYTES(ReadFile(track), Image(document));
    // The long name is the only entry, so the temporary used by the save is gone and did not end
    // up under a shortened name.
    EXPECT_EQ(Entries(folder), QStringList({name}));
    EXPECT_FALSE(ChangedOnDisk(document, track));

    // What the user sees names the path as they gave it.
    const OtherProgramsHandle other(track, GENERIC_READ, 0);
    // Sharing nothing makes both the save and the load fail, which brings out the two messages.
    // They must hold the path as given, without the prefix that long paths need inside the system
    // calls.
    ASSERT_TRUE(other.IsOpen());
    EXPECT_EQ(MessageOf<platform::FileCreateError>([&] { document.TrackStream.SaveToFile(track); }),
              QStringLiteral("Cannot create file ") + track);
    EXPECT_EQ(MessageOf<platform::FileOpenError>([&] { LoadTrack(document, track); }),
              QStringLiteral("Cannot open file ") + track);
}

TEST_F(TrackFileWindowsTest, EverySpellingOfAPathNamesTheSameFile)
{
    const QString track = PathOf(QStringLiteral("spelt.rcd"));
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("sub"))));
    // The prefix used for the last spelling switches off the system's own clean-up of paths, so
    // forward slashes would not work there and the native form is needed.
    const QString native = QDir::toNativeSeparators(track);
    const QString spellings[] = {
        track,
        native,
        PathOf(QStringLiteral("sub/../spelt.rcd")),
        PathOf(QStringLiteral("./sub/.././spelt.rcd")),
        QStringLiteral("\\\\?\\") + native,
    };
    for (const QString& path : spellings) {
        SCOPED_TRACE(path.toStdString());
        // Written anew in each round, because the save of the round before left its own rail
        // colour, 0x654321, in the file and the check after the load expects the original one.
        WriteFile(track, TrackImage(600, 52, FileBlock));
        TrackDocument document;
        LoadTrack(document, path);
        ReadColorBlock(document);
        EXPECT_EQ(document.RailColor, 0x0000FF);
        document.RailColor = 0x654321;
        WriteColorBlock(document);
        SaveTrack(document, path);
        // Read back under the plain spelling, which shows that the save reached that very file.
        EXPECT_SAME_BYTES(ReadFile(track), Image(document));
        EXPECT_EQ(Entries(dir.path()),
                  QStringList({QStringLiteral("spelt.rcd"), QStringLiteral("sub")}));
    }
}

TEST_F(TrackFileWindowsTest, SaveOverAHardLinkedFileKeepsItsLinks)
{
    const QByteArray old = TrackImage(20000, 60, FileBlock);
    auto images = NewImagesFor(old);
    // Saving unchanged bytes is a case of its own: nothing differs, yet the links and contents
    // must come out the same.
    images.push_back({"the same bytes", old});
    for (const auto& [what, image] : images) {
        SCOPED_TRACE(what);
        const HardLinkedTrack track(QDir(dir.path()), old);
        ASSERT_TRUE(track.linked) << "no hard links here, error " << GetLastError();
        TrackDocument document;
        // The image goes straight into the stream of a new document, so the save has no earlier
        // load of the target to lean on.
        document.TrackStream.Write(image.constData(), image.size());
        // Saved under the second name while the first is checked as well, so the new bytes have to
        // be visible through both.
        document.TrackStream.SaveToFile(track.second);
        track.ExpectHolds(image);
    }
}

TEST_F(TrackFileWindowsTest, HardLinkedFileWhoseSaveFailsMidwayKeepsItsContents)
{
    const QByteArray old = TrackImage(20000, 63, FileBlock);
    for (const auto& [what, image] : NewImagesFor(old)) {
        // The failure is set to come at the very start and at two later points, so that part of
        // the new image may already be in the file when it strikes.
        for (const qint64 failAt : {qint64{0}, qint64{1}, qint64{20}}) {
            SCOPED_TRACE(testing::Message() << what << ", failing after " << failAt);
            const HardLinkedTrack track(QDir(dir.path()), old);
            ASSERT_TRUE(track.linked) << "no hard links here, error " << GetLastError();
            TrackDocument document;
            document.TrackStream.Write(image.constData(), image.size());
            EXPECT_EQ(MessageOf<platform::StreamWriteError>([&] {
                          // Lives until the exception has left the lambda, so whatever the save
                          // does to bring back the old contents has to succeed while writes are
                          // still failing. It is gone when the contents are checked.
                          const DiskWrites full(failAt);
                          document.TrackStream.SaveToFile(track.first);
                      }),
                      QStringLiteral("Stream write error"));
            // Also for the longer and shorter images, so the old length has to be back along with
            // the old bytes.
            track.ExpectHolds(old);
        }
    }
}

TEST_F(TrackFileWindowsTest, SaveOverAFileRewrittenSinceItWasReadLeavesANewVersionAlone)
{
    const QByteArray old = TrackImage(3000, 64, FileBlock);
    const QByteArray theirs = TrackImage(3100, 65, FileBlock);
    // Sets the modification time five seconds ahead without touching the contents, which makes the
    // stamp differ while the bytes stay the same.
    const auto putForward = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5),
                                     QFileDevice::FileModificationTime));
    };
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked, written in place" : "replaced");
        const HardLinkedTrack track(QDir(dir.path()), old);
        ASSERT_TRUE(track.linked) << "no hard links here, error " << GetLastError();
        if (!linked) {
            // Taking away the second name leaves an ordinary file with a single link, so that the
            // save goes the way of replacing it.
            ASSERT_TRUE(QFile::remove(track.second));
        }

        // Another program wrote a version of its own: it stays.
        TrackDocument document;
        LoadTrack(document, track.first);
        ReadColorBlock(document);
        document.RailColor = 0x123456;
        WriteColorBlock(document);
        // Done after the load, so the stamp the document keeps is that of the old version.
        WriteFile(track.first, theirs);
        // No stamp is passed here, so nobody has agreed to replace what is on disk and the save
        // must compare it with what was loaded.
        EXPECT_EQ(MessageOf<platform::FileChangedError>([&] { SaveTrack(document, track.first); }),
                  track.first + QStringLiteral(" has changed since it was opened"));
        EXPECT_SAME_BYTES(ReadFile(track.first), theirs);

        // Once the user agreed to replace that version, it is replaced.
        SaveTrack(document, track.first, platform::StampOf(track.first));
        // The stamp passed to this save names the very version agreed to; their version is now
        // gone and the document's image is in its place.
        EXPECT_SAME_BYTES(ReadFile(track.first), Image(document));

        // The same bytes with another time are no change to keep.
        putForward(track.first);
        // A new colour gives the save something to write. No stamp is passed, so the save has to
        // find out for itself that the bytes on disk are still those it last wrote, in spite of
        // the later time.
        document.RailColor = 0x654321;
        WriteColorBlock(document);
        SaveTrack(document, track.first);
        EXPECT_SAME_BYTES(ReadFile(track.first), Image(document));
        // Three saves were tried and two went through, and the linked file still has both names.
        EXPECT_EQ(LinkCount(track.first), linked ? 2u : 1u);
    }
}

// Left-overs are told of at Open only where they are what a save of the
// user's would have left: regular files of the user's own.
TEST_F(TrackFileWindowsTest, OnlyTheUsersOwnRegularFilesAreToldOfAsLeftOvers)
{
    const QString track = PathOf(QStringLiteral("t.rcd"));
    WriteFile(track, TrackImage(500, 68, FileBlock));
    // The name has the form of a left-over: the track's name, eight letters and an ending. The
    // ending before-save marks old contents.
    const QString own = PathOf(QStringLiteral("t.rcd.aaaaaaaa.before-save"));
    WriteFile(own, RandomBytes(500, 69));
    // A folder whose name fits the pattern. It must not be reported, as saves leave files and not
    // folders.
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("t.rcd.bbbbbbbb.saving"))));
    // Collects what could be planted on this system besides the folder, so that the end of the
    // test can tell whether the harder cases were tried.
    std::vector<QString> planted;
    std::string why;
    // A link of the same kind of name, to a file of the user's. Wine shows
    // a host link to a file as that file.
    WriteFile(PathOf(QStringLiteral("elsewhere.bin")), RandomBytes(100, 70));
    if (!UnderWine() && PlantLink(PathOf(QStringLiteral("t.rcd.cccccccc.before-save")),
                                  PathOf(QStringLiteral("elsewhere.bin")), false, why))
        planted.push_back(QStringLiteral("a link"));
    // Another user's file, where the host can make one: Wine shows a host
    // user's file as another account's.
    if (UnderWine()) {
        const QString theirs = PathOf(QStringLiteral("t.rcd.dddddddd.saving"));
        WriteFile(theirs, RandomBytes(100, 71));
        // Giving a file away needs rights on the host that the test may not have. If it fails, the
        // file is still the user's own and would rightly be reported, so it is removed to keep the
        // expected count at one.
        if (RunOnHost(QStringLiteral("chown nobody '%1'").arg(HostPath(theirs)), why))
            planted.push_back(QStringLiteral("another user's file"));
        else
            QFile::remove(theirs);
    }
    const auto left = platform::LeftOversOf(track);
    // The failure text lists the folder, because the count alone does not tell which entry was
    // wrongly reported or left out.
    ASSERT_EQ(left.size(), 1u) << "beside it: " << Entries(dir.path()).join(u' ').toStdString();
    // The path may come back with backslashes, so it is brought to Qt's form before the
    // comparison.
    EXPECT_EQ(QDir::fromNativeSeparators(left.front().Path), own);
    EXPECT_TRUE(left.front().OldContents);
    // The checks above have already run and count. The skip merely makes visible that neither a
    // link nor another user's file was among the entries.
    if (planted.empty())
        GTEST_SKIP() << "only a folder planted: " << why;
}

// The old file, stepped aside for the new one, stays where it cannot be
// removed: it is told of as the old contents, which it holds.
TEST_F(TrackFileWindowsTest, AnOldFileThatCannotBeRemovedIsToldOfAsTheOldContents)
{
    const QString track = PathOf(QStringLiteral("t.rcd"));
    const QByteArray old = TrackImage(3000, 72, FileBlock);
    WriteFile(track, old);
    const auto system = platform::WindowsCalls::System();
    // A copy of the real calls in which the three ways of deleting a file are made to fail:
    // marking it through its handle, deleting it by name, and opening it so that closing deletes
    // it. If one were left working, the old file could still go.
    platform::WindowsCalls calls = system;
    calls.SetFileInformationByHandle = [system](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                                LPVOID info, DWORD size) {
        // Other kinds of information are passed on to the real call, so that the save can do the
        // rest of its work with it.
        if (kind == FileDispositionInfo) {
            // The error code is set as the real call would set it, since callers learn the reason
            // from GetLastError.
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return system.SetFileInformationByHandle(file, kind, info, size);
    };
    calls.DeleteFileW = [](LPCWSTR) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    };
    calls.CreateFileW = [system](LPCWSTR name, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE model) {
        // Judged by the flag alone, so ordinary opens, including those that create the new file,
        // still reach the system.
        if ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return system.CreateFileW(name, access, share, security, disposition, flags, model);
    };
    const QByteArray image = TrackImage(3000, 73, FileBlock);
    TrackDocument document;
    document.TrackStream.Write(image.constData(), image.size());
    {
        // In force for the inner block only. The checks after it use the real calls again.
        const platform::WindowsCallsOverride override(calls);
        // The new contents are in place by then, so being unable to remove the old file must not
        // turn the save into a failure.
        EXPECT_EQ(MessageOf<platform::Error>([&] { document.TrackStream.SaveToFile(track); }),
                  QStringLiteral("no error"));
    }
    EXPECT_SAME_BYTES(ReadFile(track), image);
    const auto left = platform::LeftOversOf(track);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.front().OldContents);
    // The old bytes are complete in the file reported, so the flag OldContents tells the truth and
    // the user can get the former version back from it.
    EXPECT_SAME_BYTES(ReadFile(left.front().Path), old);
}

} // namespace
} // namespace fixture
